@OpenGL4.Vertex
#version 400

// Drawn as a 2D image over the normal buffer: one fragment per height sample.
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];

in vec3 vertex_position;

void main()
{
	int corner = clamp(int(vertex_position.x + 0.5), 0, 3);
	gl_Position = projectionmatrix * (drawmatrix * vec4(position[corner] + offset, 0.0, 1.0));
}

@OpenGL4.Fragment
#version 400

// The normal of each sample from its eight neighbours (missing ones read 0),
// as the terrain's own sample normal; written * 0.5 + 0.5.
uniform sampler2D texture0;   // heights
uniform vec3 terrainscale;

out vec4 fragData0;

float Height(ivec2 at, int resolution)
{
	if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, ivec2(resolution)))) return 0.0;
	return texelFetch(texture0, at, 0).r;
}

void main()
{
	int resolution = textureSize(texture0, 0).x;
	ivec2 at = ivec2(gl_FragCoord.xy);
	const float w = 0.70710677;
	float d = w + 1.0 + w;
	float l = (Height(at + ivec2(-1, -1), resolution) * w + Height(at + ivec2(-1, 0), resolution) + Height(at + ivec2(-1, 1), resolution) * w) / d;
	float r = (Height(at + ivec2(1, -1), resolution) * w + Height(at + ivec2(1, 0), resolution) + Height(at + ivec2(1, 1), resolution) * w) / d;
	float n = (Height(at + ivec2(-1, -1), resolution) * w + Height(at + ivec2(0, -1), resolution) + Height(at + ivec2(1, -1), resolution) * w) / d;
	float f = (Height(at + ivec2(-1, 1), resolution) * w + Height(at + ivec2(0, 1), resolution) + Height(at + ivec2(1, 1), resolution) * w) / d;
	vec3 normal = vec3(l - r, 0.0, n - f);
	float k = terrainscale.y * 100.0 / max(terrainscale.x, 1e-6) / 255.0;
	normal.y = sqrt(1.0 - clamp(dot(normal.xz, normal.xz), 0.0, 1.0)) / k;
	fragData0 = vec4(normalize(normal) * 0.5 + 0.5, 1.0);
}
