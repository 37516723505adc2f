#version 330 core
// The camera image on its quad, opaque (camera frames carry no alpha).
// Camera frames are uploaded as they arrive, top row first, so texture row 0
// is the image's top: v is turned over so the top of the quad shows it,
// upright like the keyboard that the same camera matrices draw. (The mask
// that stands in for a missing camera is symmetric top to bottom.)
in vec2 uv;

uniform sampler2D mainTexture;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(texture(mainTexture, vec2(uv.x, 1.0 - uv.y)).rgb, 1.0);
}
