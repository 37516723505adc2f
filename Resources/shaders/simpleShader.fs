#version 330 core
// A texture as it is.
in vec2 uv;

uniform sampler2D mainTexture;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = texture(mainTexture, uv);
}
