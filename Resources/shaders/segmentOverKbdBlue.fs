#version 330 core
// "blue": the hands as a solid silhouette in the hands colour, shaded by the
// video's brightness so that fingers stay apart, over the keyboard image.
in vec2 uv;

uniform sampler2D kbdTexture;
uniform sampler2D videoTexture;
uniform vec4 handsColor;  // rgb, and the opacity of the hands
uniform float threshold;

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
    vec3 video = texture(videoTexture, uv).rgb;
    float hand = HandMask(video, threshold) * handsColor.a;
    float brightness = dot(video, vec3(0.299, 0.587, 0.114));
    vec3 silhouette = handsColor.rgb * (0.55 + 0.45 * brightness);
    // Drawn unblended over a cleared target: what blending would store.
    float alpha = max(keyboard.a, hand);
    outColor = vec4(mix(keyboard.rgb, silhouette, hand) * alpha, alpha * alpha);
}
