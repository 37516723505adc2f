#version 330 core
// Legacy keyboard: the main image lit by one point light (diffuse and
// specular), with the normal map and ambient occlusion. The three samplers
// are bound by the names the keyboard settings file gives its textures.
in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;

uniform sampler2D mainTexture;
uniform sampler2D normalMap;
uniform sampler2D ambientOcclusion;
uniform vec3 lightColor;
uniform vec3 lightPos;
uniform vec3 viewPos;

layout(location = 0) out vec4 outColor;

// The model carries no tangents: the frame comes from the screen-space
// derivatives of position and uv; faces whose uv does not vary keep their
// geometric normal.
vec3 MappedNormal(vec3 n) {
    vec3 dp1 = dFdx(worldPosition);
    vec3 dp2 = dFdy(worldPosition);
    vec2 duv1 = dFdx(uv);
    vec2 duv2 = dFdy(uv);
    vec3 dp2perp = cross(dp2, n);
    vec3 dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float scale = max(dot(t, t), dot(b, b));
    if (scale < 1e-20) return n;
    float inverseLength = inversesqrt(scale);
    vec3 tangentNormal = texture(normalMap, uv).xyz * 2.0 - 1.0;
    return normalize(mat3(t * inverseLength, b * inverseLength, n) * tangentNormal);
}

void main() {
    vec4 base = texture(mainTexture, uv);
    vec3 n = MappedNormal(normalize(worldNormal));
    vec3 toLight = normalize(lightPos - worldPosition);
    vec3 toEye = normalize(viewPos - worldPosition);
    float occlusion = texture(ambientOcclusion, uv).r;

    vec3 ambient = 0.35 * occlusion * lightColor;
    vec3 diffuse = max(dot(n, toLight), 0.0) * lightColor;
    float shine = pow(max(dot(n, normalize(toLight + toEye)), 0.0), 32.0);
    vec3 specular = 0.25 * shine * occlusion * lightColor;

    outColor = vec4(base.rgb * (ambient + 0.75 * diffuse) + specular, base.a);
}
