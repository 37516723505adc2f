#version 330 core
// The camera image on its quad, opaque (camera frames carry no alpha).
in vec2 uv;

uniform sampler2D mainTexture;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(texture(mainTexture, uv).rgb, 1.0);
}
