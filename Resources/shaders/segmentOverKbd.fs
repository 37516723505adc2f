#version 330 core
// "ghost": the hands as a translucent colour over the keyboard image.
in vec2 uv;

uniform sampler2D kbdTexture;
uniform sampler2D videoTexture;
uniform vec4 handsColor;  // rgb, and the opacity of the hands
uniform float handsThreshold;

layout(location = 0) out vec4 outColor;

// How much a video pixel looks like skin: its red chroma (Cr of YCbCr)
// above neutral, scaled so that typical skin lands near 0.4.
float SkinScore(vec3 c) {
    float cr = 0.5 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
    return clamp((cr - 0.5) * 4.0, 0.0, 1.0);
}

float HandMask(vec3 c, float threshold) {
    return smoothstep(threshold - 0.05, threshold + 0.05, SkinScore(c));
}

void main() {
    vec4 keyboard = texture(kbdTexture, uv);
    float hand = HandMask(texture(videoTexture, uv).rgb, handsThreshold) * handsColor.a;
    // Drawn unblended over a cleared target: what blending would store.
    float alpha = max(keyboard.a, hand);
    outColor = vec4(mix(keyboard.rgb, handsColor.rgb, hand) * alpha, alpha * alpha);
}
