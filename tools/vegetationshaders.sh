#!/bin/bash
# Writes the vegetation shaders of starter/Shaders/Vegetation. Every one of
# them rebuilds a grid cell's instance the same way the engine does on the
# CPU (the variation map on unit 5, the terrain heights on unit 6), so that
# what is culled, drawn, shadowed, picked and collided with is one set; that
# code is written once below and put into each shader that needs it.
# Run from the repository root when a body changes; the output is committed.
set -e
out=starter/Shaders/Vegetation
mkdir -p "$out/Shadow"

# The instance of a grid cell: its placed, scaled matrix, colour value and
# scale fraction. Cells travel as one 32-bit value: x in the high half, z in
# the low half, each as a 16-bit two's complement number.
instance() {
  cat <<'GLSL'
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
GLSL
}

# Screen-door fading for a deferred renderer, which cannot blend: a fragment
# stays when its pixel's threshold is below the opacity.
fade() {
  cat <<'GLSL'
bool FadedOut(float opacity)
{
	if (opacity >= 1.0) return false;
	ivec2 p = ivec2(gl_FragCoord.xy) & 3;
	const float pattern[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
	return (pattern[p.y * 4 + p.x] + 0.5) / 16.0 > opacity;
}
GLSL
}

# ---- frustumcull: one candidate cell per point, the accepted ones captured
{
  printf '@OpenGL4.Vertex\n#version 400\n\n'
  cat <<'GLSL'
// Point v of draw instance k stands for candidate k * VBOSize + v of the
// camera's grid of CellResolution x CellResolution cells from gridoffset on.
// The vertex stage decides; the geometry stage passes the accepted ones on.
GLSL
  instance
  cat <<'GLSL'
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
GLSL
} > "$out/frustumcull.shader"

# ---- copybillboard: the three G-buffer colours into the billboard targets
cat > "$out/copybillboard.shader" <<'GLSL'
@OpenGL4.Vertex
#version 400

// Drawn as a 2D rectangle: the corners arrive as uniforms.
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];

in vec3 vertex_position;
out vec2 ex_texcoords0;

void main()
{
	int corner = clamp(int(vertex_position.x + 0.5), 0, 3);
	gl_Position = projectionmatrix * (drawmatrix * vec4(position[corner] + offset, 0.0, 1.0));
	ex_texcoords0 = texcoords[corner];
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;   // diffuse
uniform sampler2D texture1;   // normal
uniform sampler2D texture2;   // emission

in vec2 ex_texcoords0;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
	fragData0 = texture(texture0, ex_texcoords0);
	fragData1 = texture(texture1, ex_texcoords0);
	fragData2 = texture(texture2, ex_texcoords0);
}
GLSL

# ---- the model: diffuse (material slot 3) and its shadow (slot 4)
model() {
  local shadow=$1
  printf '@OpenGL4.Vertex\n#version 400\n\n'
  cat <<'GLSL'
// One draw for every near instance: attribute 3 carries the instance's cell.
GLSL
  instance
  cat <<'GLSL'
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

GLSL
  fade
  cat <<'GLSL'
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

GLSL
  if [ "$shadow" = 1 ]; then
    cat <<'GLSL'
void main()
{
	float alpha = materialcolordiffuse.a;
	if ((materialtexturemask & 1) != 0) alpha *= texture(texture0, ex_texcoords0).a;
	if (alpha < 0.5) discard;
	float opacity = 1.0 - clamp((ex_distance - faderange.x) / max(faderange.y - faderange.x, 1e-6), 0.0, 1.0);
	if (FadedOut(opacity)) discard;
}
GLSL
  else
    cat <<'GLSL'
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
GLSL
  fi
}
model 0 > "$out/diffuse.shader"
model 1 > "$out/Shadow/diffuse.shader"

# ---- billboards: the side quad turns about Y to face the camera and shows
# the nearest of the 16 side views; the top quad lies flat and shows the view
# from above. Each is the more opaque the more the camera looks at it that way.
billboard() {
  local top=$1 shadow=$2
  printf '@OpenGL4.Vertex\n#version 400\n\n'
  if [ "$top" = 1 ]; then printf '#define TOP_VIEW\n'; fi
  if [ "$shadow" = 1 ]; then printf '#define SHADOW\n'; fi
  cat <<'GLSL'
// One draw for every far instance: attribute 3 carries the instance's cell.
GLSL
  instance
  cat <<'GLSL'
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

GLSL
  if [ "$top" = 1 ]; then printf '#define TOP_VIEW\n'; fi
  if [ "$shadow" = 1 ]; then printf '#define SHADOW\n'; fi
  fade
  cat <<'GLSL'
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
GLSL
}
billboard 0 0 > "$out/billboard_side.shader"
billboard 1 0 > "$out/billboard_top.shader"
billboard 0 1 > "$out/Shadow/billboard_side.shader"
billboard 1 1 > "$out/Shadow/billboard_top.shader"
