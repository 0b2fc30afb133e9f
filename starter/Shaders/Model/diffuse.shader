@OpenGL4.Vertex
#version 400

// Instanced batches hand over up to 256 entities a draw: each record is the
// entity's matrix with the entity's colour in its fourth column.
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;
// The same records one frame earlier, for the velocity buffer.
layout(std140) uniform instancevelocity { mat4 matrix[256]; } prevobjectmatrices;

uniform mat4 prevprojectioncameramatrix;
uniform int cameramotionblurmode;
uniform mat4 projectioncameramatrix;
uniform mat3 camerainversenormalmatrix;

in vec3 vertex_position;
in vec3 vertex_normal;
in vec2 vertex_texcoords0;
// Stored inverted so that a surface without colours reads opaque white.
in vec4 vertex_color;

out vec4 ex_color;
out vec2 ex_texcoords0;
out vec3 ex_normal;

vec4 EntityColor(mat4 m) { return vec4(m[0][3], m[1][3], m[2][3], m[3][3]); }

mat4 WithoutColor(mat4 m)
{
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	return m;
}

// Normals follow the inverse transpose, so scaled entities keep them upright;
// the G-buffer holds them in camera space.
vec3 CameraNormal(mat4 m, vec3 normal)
{
	mat3 rotation = mat3(m);
	if (abs(determinant(rotation)) > 1e-12) rotation = transpose(inverse(rotation));
	return camerainversenormalmatrix * (rotation * normal);
}

void PassVertex(mat4 entity, vec4 world, vec3 normal, vec4 color)
{
	ex_color = color * vec4(1.0 - vertex_color.rgb, vertex_color.a);
	ex_texcoords0 = vertex_texcoords0;
	ex_normal = CameraNormal(entity, normal);
	gl_Position = projectioncameramatrix * world;
}

out vec4 ex_clipposition;
out vec4 ex_prevclipposition;

void main()
{
	mat4 record = objectmatrices.matrix[gl_InstanceID];
	mat4 entity = WithoutColor(record);
	vec4 world = entity * vec4(vertex_position, 1.0);
	PassVertex(entity, world, vertex_normal, EntityColor(record));
	ex_clipposition = gl_Position;
	ex_prevclipposition = gl_Position;
	if (cameramotionblurmode != 0)
	{
		mat4 previous = WithoutColor(prevobjectmatrices.matrix[gl_InstanceID]);
		ex_prevclipposition = prevprojectioncameramatrix * (previous * vec4(vertex_position, 1.0));
	}
}

@OpenGL4.Fragment
#version 400

// Textured, lit models such as the headset's controllers: texture 0 over
// the material and instance colours.

// G-buffer: 0 colour; 1 camera-space normal * 0.5 + 0.5 with alpha 1 where
// lights shade the surface (0: its colour is shown as it is); 2 specular
// colour and roughness; 3 the screen-space velocity * 0.5 + 0.5 while the
// camera blurs motion (only then is there a fourth target).
uniform vec4 materialcolordiffuse;
uniform vec4 materialcolorspecular;
uniform float materialroughness;
uniform int cameramotionblurmode;
uniform sampler2D texture0;
// Bit i: the material has a texture in slot i. Materials bind only
// the textures they have, so unit 0 is read only with bit 0 set
// (left unset, a stale texture never colours a plain material).
uniform int materialtexturemask;

in vec4 ex_color;
in vec2 ex_texcoords0;
in vec3 ex_normal;
in vec4 ex_clipposition;
in vec4 ex_prevclipposition;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;

// What kind of geometry this is for the decal pass (1 brush, 2 model, 4
// terrain), kept in the normal's alpha below 1: the lights read any alpha
// above one half as lit.
uniform int decalmode;

float ReceiverAlpha() { return 1.0 - float(decalmode) / 16.0; }

void main()
{
	vec4 color = materialcolordiffuse * ex_color;
	if ((materialtexturemask & 1) != 0) color *= texture(texture0, ex_texcoords0);
	vec3 n = dot(ex_normal, ex_normal) > 1e-12 ? normalize(ex_normal) : vec3(0.0, 0.0, -1.0);
	fragData0 = vec4(color.rgb, color.a);
	fragData1 = vec4(n * 0.5 + 0.5, ReceiverAlpha());
	fragData2 = vec4(materialcolorspecular.rgb, clamp(materialroughness, 0.0, 1.0));
	vec2 velocity = vec2(0.0);
	if (cameramotionblurmode != 0 && ex_clipposition.w > 0.0 && ex_prevclipposition.w > 0.0)
		velocity = ex_clipposition.xy / ex_clipposition.w - ex_prevclipposition.xy / ex_prevclipposition.w;
	fragData3 = vec4(clamp(velocity * 0.5 + 0.5, 0.0, 1.0), 0.5, 0.0);
}
