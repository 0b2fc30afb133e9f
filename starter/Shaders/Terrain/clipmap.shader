@OpenGL4.Vertex
#version 400

// The level's quad in the level buffer's pixels: texture coordinates set 0
// are the layer's own (in its scale), set 1 run 0-1 across the level.
uniform mat4 projectionmatrix;

in vec3 vertex_position;
in vec2 vertex_texcoords0;
in vec2 vertex_texcoords1;

out vec2 ex_texcoords0;
out vec2 ex_texcoords1;

void main()
{
	ex_texcoords0 = vertex_texcoords0;
	ex_texcoords1 = vertex_texcoords1;
	gl_Position = projectionmatrix * vec4(vertex_position, 1.0);
}

@OpenGL4.Fragment
#version 400

// One texture layer into one clipmap level: its diffuse colour into
// attachment 0 and its tangent-space normal into attachment 1, weighted by
// its alpha-map channel and its slope and height limits. The first layer is
// the ground everywhere; later layers blend over it by their weight.
uniform sampler2D texture0;   // terrain heights
uniform sampler2D texture1;   // terrain normals
uniform sampler2D texture2;   // the layer group's alpha map
uniform sampler2D texture5;   // layer diffuse
uniform sampler2D texture6;   // layer normal (flat when it has none)
uniform sampler2D texture7;   // layer displacement

// The level's centre and its side, each in world units over the terrain's
// resolution (so divided by the terrain's scale they are fractions of it).
uniform vec2 alphacoordoffset;
uniform float alphamapscale;
uniform vec3 terrainscale;
uniform float terrainresolution;
uniform vec4 layermask;
uniform vec3 layerslopeconstraints;
uniform vec3 layerheightconstraints;
uniform int isfirstlayer;
uniform int displacementblend;
uniform float layerdisplacement;

in vec2 ex_texcoords0;
in vec2 ex_texcoords1;

out vec4 fragData0;
out vec4 fragData1;

// 1 inside [low, high], falling to 0 over width outside it.
float Band(float value, vec3 limits)
{
	float width = max(limits.z, 1e-5);
	return clamp((value - limits.x) / width + 1.0, 0.0, 1.0) * clamp((limits.y - value) / width + 1.0, 0.0, 1.0);
}

void main()
{
	vec2 grid = (alphacoordoffset + (ex_texcoords1 - 0.5) * alphamapscale) / terrainscale.xz + 0.5;
	float height = texture(texture0, grid).r;
	vec3 normal = normalize(texture(texture1, grid).xyz * 2.0 - 1.0);
	float slope = degrees(acos(clamp(normal.y, -1.0, 1.0)));
	float weight = dot(texture(texture2, grid), layermask);
	weight *= Band(slope, layerslopeconstraints) * Band(height, layerheightconstraints);
	if (isfirstlayer != 0) weight = 1.0;
	vec2 uv = ex_texcoords0;
	vec4 color = texture(texture5, uv);
	if (displacementblend != 0 && isfirstlayer == 0)
		weight = clamp(weight + (texture(texture7, uv).r - 0.5) * layerdisplacement, 0.0, 1.0);
	fragData0 = vec4(color.rgb, weight);
	fragData1 = vec4(texture(texture6, uv).xyz, weight);
}
