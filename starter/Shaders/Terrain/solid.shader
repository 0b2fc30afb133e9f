@OpenGL4.Vertex
#version 400
#define SOLID_COLORS
// A patch mesh lies flat in its 64 x 64 frame; the instance record places it
// (the terrain's scale on the diagonal, the patch corner as translation) and
// the height texture lifts every vertex. Vertices sit on whole samples.
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;

uniform mat4 projectioncameramatrix;
uniform float terrainsize;
uniform sampler2D texture0;   // heights

in vec3 vertex_position;

out vec3 ex_world;
out vec4 ex_color;
out vec4 ex_clipposition;

void main()
{
	mat4 record = objectmatrices.matrix[gl_InstanceID];
	vec4 color = vec4(record[0][3], record[1][3], record[2][3], record[3][3]);
	record[0][3] = 0.0;
	record[1][3] = 0.0;
	record[2][3] = 0.0;
	record[3][3] = 1.0;
	float sx = length(record[0].xyz);
	float sz = length(record[2].xyz);
	vec4 placed = record * vec4(vertex_position, 1.0);
	int resolution = textureSize(texture0, 0).x;
	ivec2 at = clamp(ivec2(floor(placed.x / sx + 0.5) + resolution / 2, floor(placed.z / sz + 0.5) + resolution / 2),
	                     ivec2(0), ivec2(resolution - 1));
	float height = texelFetch(texture0, at, 0).r;
	vec4 world = record * vec4(vertex_position.x, height, vertex_position.z, 1.0);
	ex_world = world.xyz;
	ex_color = color;
	gl_Position = projectioncameramatrix * world;
	ex_clipposition = gl_Position;
}

@OpenGL4.Fragment
#version 400
#define SOLID_COLORS
// G-buffer: 0 colour; 1 camera-space normal * 0.5 + 0.5 with an alpha above
// one half where lights shade the surface, 1 - 4/16 to tell the decal pass
// that terrain lies there; 2 specular colour and roughness; 3 velocity.
uniform mat3 camerainversenormalmatrix;
uniform float terrainsize;
uniform float texturerange[7];
uniform vec2 renderposition[8];
uniform sampler2D texture0;   // heights
#ifdef SOLID_COLORS
uniform sampler2D texture8;   // terrain normals
#else
uniform sampler2D texture1, texture2, texture3, texture4, texture5, texture6, texture7;   // level colours
uniform sampler2D texture8;   // terrain normals (levels 1 to 6 follow on 9 to 15)
uniform sampler2D texture9, texture10, texture11, texture12, texture13, texture14, texture15;
#endif

in vec3 ex_world;
in vec4 ex_color;
in vec4 ex_clipposition;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;

#ifndef SOLID_COLORS
// Where the world position falls in level k's window (0 to 1 inside it).
vec2 LevelCoords(int k)
{
	return (ex_world.xz - renderposition[k]) / texturerange[k] + 0.5;
}

// The mipmap level is worked out once: software rasterizers run every
// branch below, and derivatives per sample would cost them dearly.
vec4 LevelColor(int k, vec2 uv, float lod)
{
	if (k == 0) return textureLod(texture1, uv, lod);
	if (k == 1) return textureLod(texture2, uv, lod);
	if (k == 2) return textureLod(texture3, uv, lod);
	if (k == 3) return textureLod(texture4, uv, lod);
	if (k == 4) return textureLod(texture5, uv, lod);
	if (k == 5) return textureLod(texture6, uv, lod);
	return textureLod(texture7, uv, lod);
}

vec4 LevelNormal(int k, vec2 uv, float lod)
{
	if (k == 0) return textureLod(texture9, uv, lod);
	if (k == 1) return textureLod(texture10, uv, lod);
	if (k == 2) return textureLod(texture11, uv, lod);
	if (k == 3) return textureLod(texture12, uv, lod);
	if (k == 4) return textureLod(texture13, uv, lod);
	if (k == 5) return textureLod(texture14, uv, lod);
	return textureLod(texture15, uv, lod);
}
#endif

void main()
{
	int resolution = textureSize(texture0, 0).x;
	vec2 grid = ex_world.xz / terrainsize + 0.5 + 0.5 / float(resolution);
	vec3 normal = normalize(texture(texture8, grid).xyz * 2.0 - 1.0);
	vec3 color = vec3(0.7, 0.7, 0.7);
#ifndef SOLID_COLORS
	int level = 0;
#ifndef LOW_RESOLUTION
	for (int k = 6; k >= 1; --k)
	{
		vec2 uv = LevelCoords(k);
		if (texturerange[k] > 0.0 && all(greaterThan(uv, vec2(0.02))) && all(lessThan(uv, vec2(0.98))))
		{
			level = k;
			break;
		}
	}
#endif
	vec2 uv = LevelCoords(level);
	vec2 texels = uv * vec2(textureSize(texture1, 0));
	float lod = max(0.0, 0.5 * log2(max(dot(dFdx(texels), dFdx(texels)), dot(dFdy(texels), dFdy(texels)))));
	color = LevelColor(level, uv, lod).rgb;
	// The level normal is the layers' tangent-space normal over the ground.
	vec3 detail = LevelNormal(level, uv, lod).xyz * 2.0 - 1.0;
	vec3 tangent = normalize(cross(normal, vec3(0.0, 0.0, 1.0)));
	vec3 bitangent = cross(tangent, normal);
	if (dot(detail, detail) > 1e-6) normal = normalize(tangent * -detail.x + bitangent * -detail.y + normal * detail.z);
#endif
	fragData0 = vec4(color * ex_color.rgb, ex_color.a);
#ifdef WIREFRAME_COLORS
	fragData0 = vec4(ex_color.rgb, 1.0);
#endif
	vec3 n = normalize(camerainversenormalmatrix * normal);
#ifdef UNLIT
	fragData1 = vec4(n * 0.5 + 0.5, 0.0);
#else
	fragData1 = vec4(n * 0.5 + 0.5, 1.0 - 4.0 / 16.0);
#endif
	fragData2 = vec4(0.0, 0.0, 0.0, 1.0);
	fragData3 = vec4(0.5, 0.5, 0.5, 0.0);
}
