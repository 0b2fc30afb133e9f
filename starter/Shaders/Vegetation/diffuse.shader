@OpenGL4.Vertex
#version 400

// One draw for every near instance: attribute 3 carries the instance's cell.
uniform sampler2D texture5;   // variation map: 16 floats per entry, one row per entry row
uniform sampler2D texture6;   // terrain heights, sample / 65535
uniform float TerrainSize;
uniform float TerrainHeight;
uniform float TerrainResolution;
uniform float Density;
uniform float variationmapresolution;
uniform vec2 scalerange;

struct Instance
{
	mat4 matrix;
	float color;
	float scale;
};

uint PackCell(ivec2 cell)
{
	return (uint(cell.x & 0xFFFF) << 16) | uint(cell.y & 0xFFFF);
}

ivec2 UnpackCell(uint value)
{
	int x = int(value >> 16);
	int z = int(value & 0xFFFFu);
	if (x >= 32768) x -= 65536;
	if (z >= 32768) z -= 65536;
	return ivec2(x, z);
}

int PositiveMod(int a, int n)
{
	int m = a % n;
	return m < 0 ? m + n : m;
}

float Variation(ivec2 entry, int k)
{
	return texelFetch(texture5, ivec2(entry.x * 16 + k, entry.y), 0).r;
}

// A height sample, 0 off the grid as the terrain's own lookup reads it.
float Sample(int x, int z)
{
	int r = int(TerrainResolution);
	if (x < 0 || z < 0 || x >= r || z >= r) return 0.0;
	return texelFetch(texture6, ivec2(x, z), 0).r;
}

vec2 GridPosition(vec2 world)
{
	float spacing = TerrainSize / TerrainResolution;
	return world / spacing + float(int(TerrainResolution) / 2);
}

float Elevation(vec2 world)
{
	vec2 g = GridPosition(world);
	ivec2 a = ivec2(floor(g));
	ivec2 b = ivec2(ceil(g));
	vec2 f = g - vec2(a);
	float h0 = Sample(a.x, a.y) * (1.0 - f.x) + Sample(b.x, a.y) * f.x;
	float h1 = Sample(a.x, b.y) * (1.0 - f.x) + Sample(b.x, b.y) * f.x;
	return (h0 * (1.0 - f.y) + h1 * f.y) * TerrainHeight;
}

Instance CellInstance(ivec2 cell)
{
	int n = int(variationmapresolution);
	ivec2 entry = ivec2(PositiveMod(cell.x, n), PositiveMod(cell.y + n / 2, n));
	float s = Variation(entry, 15);
	float size = scalerange.x + (scalerange.y - scalerange.x) * s;
	vec2 at = vec2(cell) * Density + vec2(Variation(entry, 12), Variation(entry, 14));
	Instance i;
	// Columns of a GLSL matrix are the engine's rows.
	i.matrix[0] = vec4(Variation(entry, 0), Variation(entry, 1), Variation(entry, 2), 0.0) * size;
	i.matrix[1] = vec4(Variation(entry, 4), Variation(entry, 5), Variation(entry, 6), 0.0) * size;
	i.matrix[2] = vec4(Variation(entry, 8), Variation(entry, 9), Variation(entry, 10), 0.0) * size;
	i.matrix[3] = vec4(at.x, Elevation(at), at.y, 1.0);
	i.color = Variation(entry, 3);
	i.scale = s;
	return i;
}
uniform mat4 projectioncameramatrix;
uniform mat3 camerainversenormalmatrix;
uniform vec3 cameraposition;
uniform vec2 colorrange;

in vec3 vertex_position;
in vec3 vertex_normal;
in vec2 vertex_texcoords0;
in uint vertex_texcoords1;

out vec2 ex_texcoords0;
out vec3 ex_normal;
out vec3 ex_color;
out float ex_distance;

void main()
{
	Instance i = CellInstance(UnpackCell(vertex_texcoords1));
	vec4 world = i.matrix * vec4(vertex_position, 1.0);
	ex_texcoords0 = vertex_texcoords0;
	ex_normal = camerainversenormalmatrix * normalize(mat3(i.matrix) * vertex_normal);
	ex_color = vec3(mix(colorrange.x, colorrange.y, i.color));
	ex_distance = length(i.matrix[3].xyz - cameraposition);
	gl_Position = projectioncameramatrix * world;
}

@OpenGL4.Fragment
#version 400

bool FadedOut(float opacity)
{
	if (opacity >= 1.0) return false;
	ivec2 p = ivec2(gl_FragCoord.xy) & 3;
	const float pattern[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
	return (pattern[p.y * 4 + p.x] + 0.5) / 16.0 > opacity;
}
uniform vec4 materialcolordiffuse;
uniform vec4 materialcolorspecular;
uniform float materialroughness;
uniform int materialtexturemask;
uniform sampler2D texture0;
uniform vec2 faderange;   // the model fades out from x to y

in vec2 ex_texcoords0;
in vec3 ex_normal;
in vec3 ex_color;
in float ex_distance;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;

void main()
{
	vec4 color = materialcolordiffuse * vec4(ex_color, 1.0);
	if ((materialtexturemask & 1) != 0) color *= texture(texture0, ex_texcoords0);
	if (color.a < 0.5) discard;
	float opacity = 1.0 - clamp((ex_distance - faderange.x) / max(faderange.y - faderange.x, 1e-6), 0.0, 1.0);
	if (FadedOut(opacity)) discard;
	vec3 n = dot(ex_normal, ex_normal) > 1e-12 ? normalize(ex_normal) : vec3(0.0, 0.0, -1.0);
	if (!gl_FrontFacing) n = -n;
	fragData0 = vec4(color.rgb, 1.0);
	fragData1 = vec4(n * 0.5 + 0.5, 1.0 - 2.0 / 16.0);
	fragData2 = vec4(materialcolorspecular.rgb, clamp(materialroughness, 0.0, 1.0));
	fragData3 = vec4(0.5, 0.5, 0.5, 0.0);
}
