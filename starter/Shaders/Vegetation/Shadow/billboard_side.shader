@OpenGL4.Vertex
#version 400

#define SHADOW
// One draw for every far instance: attribute 3 carries the instance's cell.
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
uniform mat4 cameramatrix;
uniform int cameraprojectionmode;
uniform vec2 colorrange;
uniform vec3 billboardscale;     // the model's bounding diameter
uniform float billboardvscale;   // the larger of the model's X and Z sizes
uniform vec3 positionoffset;     // centre of the model's bounds
uniform float billboardviews;

in vec3 vertex_position;
in vec2 vertex_texcoords0;
in uint vertex_texcoords1;

out vec2 ex_texcoords0;
out vec3 ex_color;
out float ex_distance;
out float ex_facing;

void main()
{
	Instance inst = CellInstance(UnpackCell(vertex_texcoords1));
	float size = length(inst.matrix[0].xyz);
	mat3 turn = mat3(inst.matrix) / max(size, 1e-6);
	vec3 centre = (inst.matrix * vec4(positionoffset, 1.0)).xyz;
	// The direction the camera looks at the instance from.
	vec3 view = cameraprojectionmode == 2 ? cameramatrix[2].xyz : centre - cameraposition;
	if (dot(view, view) < 1e-12) view = vec3(0.0, 0.0, 1.0);
	view = normalize(view);
	float upness = abs(view.y);
#ifdef TOP_VIEW
	vec3 corner = vec3(vertex_position.x, 0.0, vertex_position.z) * billboardvscale * size;
	vec3 world = centre + turn * corner;
	ex_texcoords0 = vertex_texcoords0;
	ex_facing = smoothstep(0.5, 0.9, upness);
#else
	vec3 across = vec3(view.x, 0.0, view.z);
	if (dot(across, across) < 1e-12) across = turn[2];
	across = normalize(across);
	vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), across));
	vec3 world = centre + (right * vertex_position.x + vec3(0.0, 1.0, 0.0) * vertex_position.y) * billboardscale.x * size;
	// The side view k was taken looking along (sin 22.5k, 0, cos 22.5k) in
	// the model's own space.
	vec3 local = transpose(turn) * across;
	float angle = degrees(atan(local.x, local.z));
	float step = 360.0 / billboardviews;
	int k = int(floor(angle / step + 0.5));
	k = ((k % int(billboardviews)) + int(billboardviews)) % int(billboardviews);
	vec2 tile = vec2(float(k % 4), float(k / 4));
	ex_texcoords0 = (tile + vertex_texcoords0) * 0.25;
	ex_facing = 1.0 - smoothstep(0.5, 0.9, upness);
#endif
	ex_color = vec3(mix(colorrange.x, colorrange.y, inst.color));
	ex_distance = length(inst.matrix[3].xyz - cameraposition);
	gl_Position = projectioncameramatrix * vec4(world, 1.0);
}

@OpenGL4.Fragment
#version 400

#define SHADOW
bool FadedOut(float opacity)
{
	if (opacity >= 1.0) return false;
	ivec2 p = ivec2(gl_FragCoord.xy) & 3;
	const float pattern[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
	return (pattern[p.y * 4 + p.x] + 0.5) / 16.0 > opacity;
}
uniform vec2 faderange;   // billboards fade in from x to y
uniform float viewrange;  // and out over the last tenth of it
#ifdef TOP_VIEW
uniform sampler2D texture9;    // top view: diffuse
uniform sampler2D texture10;   // normal
uniform sampler2D texture11;   // emission
#else
uniform sampler2D texture0;    // side atlas: diffuse
uniform sampler2D texture1;    // normal
uniform sampler2D texture2;    // emission
#endif

in vec2 ex_texcoords0;
in vec3 ex_color;
in float ex_distance;
in float ex_facing;

#ifndef SHADOW
uniform mat3 camerainversenormalmatrix;
out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;
#endif

void main()
{
#ifdef TOP_VIEW
	vec4 diffuse = texture(texture9, ex_texcoords0);
#else
	vec4 diffuse = texture(texture0, ex_texcoords0);
#endif
	if (diffuse.a < 0.5) discard;
	float opacity = clamp((ex_distance - faderange.x) / max(faderange.y - faderange.x, 1e-6), 0.0, 1.0);
	opacity *= 1.0 - clamp((ex_distance - viewrange * 0.9) / max(viewrange * 0.1, 1e-6), 0.0, 1.0);
#ifndef SHADOW
	opacity *= ex_facing;
#endif
	if (FadedOut(opacity)) discard;
#ifndef SHADOW
#ifdef TOP_VIEW
	vec4 normal = texture(texture10, ex_texcoords0);
	vec4 emission = texture(texture11, ex_texcoords0);
#else
	vec4 normal = texture(texture1, ex_texcoords0);
	vec4 emission = texture(texture2, ex_texcoords0);
#endif
	fragData0 = vec4(diffuse.rgb * ex_color, 1.0);
	// The views keep their normals as the billboard camera saw them, which
	// is how this camera sees the quad.
	fragData1 = vec4(normal.rgb, 1.0 - 2.0 / 16.0);
	// The third picture is what the G-buffer's third target held: the
	// specular colour and roughness.
	fragData2 = emission;
	fragData3 = vec4(0.5, 0.5, 0.5, 0.0);
#endif
}
