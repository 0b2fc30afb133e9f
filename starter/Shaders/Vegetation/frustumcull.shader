@OpenGL4.Vertex
#version 400

// Point v of draw instance k stands for candidate k * VBOSize + v of the
// camera's grid of CellResolution x CellResolution cells from gridoffset on.
// The vertex stage decides; the geometry stage passes the accepted ones on.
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
uniform usampler2D texture8;  // vegetation masks: bit layerindex where the layer may grow
uniform vec4 frustumplane0, frustumplane1, frustumplane2, frustumplane3, frustumplane4, frustumplane5;
uniform int layerindex;
uniform vec3 aabbmin;
uniform vec3 aabbmax;
uniform float CellResolution;
uniform int VBOSize;
uniform int NumInstances;
uniform vec2 sloperange;
uniform vec2 heightrange;
uniform vec2 gridoffset;
uniform vec3 cameraposition;
uniform vec2 viewrange;

in vec3 vertex_position;

flat out uint ex_accepted;
flat out uint ex_cell;

// The layer's bit at the vegetation-map point nearest to the position, as
// the CPU reads it: a point off the grid has no mask.
bool MaskAllows(vec2 world)
{
	float r = TerrainResolution;
	float u = (world.x + TerrainSize * 0.5) / TerrainSize + (1.0 / r) * 0.5;
	float v = (world.y + TerrainSize * 0.5) / TerrainSize + (1.0 / r) * 0.5;
	int column = int(u * r);
	int row = int(v * r);
	int resolution = int(r);
	if (column < 0 || row < 0 || column >= resolution || row >= resolution) return false;
	if (layerindex < 0 || layerindex > 31) return false;
	uint mask = texelFetch(texture8, ivec2(column, row), 0).r;
	return (mask & (1u << uint(layerindex))) != 0u;
}

vec3 SampleNormal(int x, int z)
{
	const float w = 0.70710677;
	float d = w + 1.0 + w;
	float left = (Sample(x - 1, z - 1) * w + Sample(x - 1, z) + Sample(x - 1, z + 1) * w) / d;
	float right = (Sample(x + 1, z - 1) * w + Sample(x + 1, z) + Sample(x + 1, z + 1) * w) / d;
	float nearrow = (Sample(x - 1, z - 1) * w + Sample(x, z - 1) + Sample(x + 1, z - 1) * w) / d;
	float farrow = (Sample(x - 1, z + 1) * w + Sample(x, z + 1) + Sample(x + 1, z + 1) * w) / d;
	vec3 n = vec3(left - right, 0.0, nearrow - farrow);
	float s = clamp(n.x * n.x + n.z * n.z, 0.0, 1.0);
	float spacing = TerrainSize / TerrainResolution;
	float k = TerrainHeight * 100.0 / spacing / 255.0;
	n.y = sqrt(1.0 - s) / k;
	float l = length(n);
	return l > 0.0 ? n / l : n;
}

// The slope in degrees, from the heights as the terrain's own query has it.
float Slope(vec2 world)
{
	vec2 g = GridPosition(world);
	ivec2 a = ivec2(floor(g));
	ivec2 b = ivec2(ceil(g));
	vec2 f = g - vec2(a);
	vec3 n0 = SampleNormal(a.x, a.y) * (1.0 - f.x) + SampleNormal(b.x, a.y) * f.x;
	vec3 n1 = SampleNormal(a.x, b.y) * (1.0 - f.x) + SampleNormal(b.x, b.y) * f.x;
	vec3 n = n0 * (1.0 - f.y) + n1 * f.y;
	return 90.0 - degrees(asin(clamp(n.y, -1.0, 1.0)));
}

// False when the world box around the placed bounds lies wholly on the
// outer side of one of the planes (their normals point out of the view):
// no corner behind the plane and one in front of it, as the CPU counts.
bool InFrustum(mat4 m)
{
	vec4 planes[6] = vec4[6](frustumplane0, frustumplane1, frustumplane2, frustumplane3, frustumplane4, frustumplane5);
	vec3 lo = vec3(1e30);
	vec3 hi = vec3(-1e30);
	for (int c = 0; c < 8; ++c)
	{
		vec3 local = vec3((c & 1) != 0 ? aabbmax.x : aabbmin.x, (c & 2) != 0 ? aabbmax.y : aabbmin.y,
		                  (c & 4) != 0 ? aabbmax.z : aabbmin.z);
		vec3 world = (m * vec4(local, 1.0)).xyz;
		lo = min(lo, world);
		hi = max(hi, world);
	}
	for (int p = 0; p < 6; ++p)
	{
		bool front = false;
		bool back = false;
		for (int c = 0; c < 8; ++c)
		{
			vec3 corner = vec3((c & 1) != 0 ? hi.x : lo.x, (c & 2) != 0 ? hi.y : lo.y, (c & 4) != 0 ? hi.z : lo.z);
			float d = dot(planes[p].xyz, corner) + planes[p].w;
			if (d > 0.0) front = true;
			if (d < 0.0) back = true;
		}
		if (front && !back) return false;
	}
	return true;
}

void main()
{
	gl_Position = vec4(vertex_position, 1.0);
	ex_accepted = 0u;
	ex_cell = 0u;
	int candidate = gl_InstanceID * VBOSize + gl_VertexID;
	if (candidate >= NumInstances) return;
	int cells = int(CellResolution);
	ivec2 cell = ivec2(gridoffset) + ivec2(candidate % cells, candidate / cells);
	Instance i = CellInstance(cell);
	vec3 at = i.matrix[3].xyz;
	if (!MaskAllows(at.xz)) return;
	if (at.y < heightrange.x - 0.01 || at.y > heightrange.y + 0.01) return;
	float slope = Slope(at.xz);
	if (slope < sloperange.x - 0.01 || slope > sloperange.y + 0.01) return;
	float distance = length(at - cameraposition);
	if (distance < viewrange.x || distance > viewrange.y) return;
	if (!InFrustum(i.matrix)) return;
	ex_accepted = 1u;
	ex_cell = PackCell(cell);
}

@OpenGL4.Geometry
#version 400

layout(points) in;
layout(points, max_vertices = 1) out;

flat in uint ex_accepted[];
flat in uint ex_cell[];

flat out uint transformfeedback0;

void main()
{
	if (ex_accepted[0] == 0u) return;
	transformfeedback0 = ex_cell[0];
	gl_Position = gl_in[0].gl_Position;
	EmitVertex();
	EndPrimitive();
}

@OpenGL4.Fragment
#version 400

// Never run: the pass draws with rasterization off.
out vec4 fragData0;

void main()
{
	fragData0 = vec4(0.0);
}
