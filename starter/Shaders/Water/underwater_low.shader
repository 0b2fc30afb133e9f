@OpenGL4.Vertex
#version 400

// The water plane: a flat square placed under the camera at the water height.
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;

uniform mat4 projectioncameramatrix;

in vec3 vertex_position;

out vec3 ex_world;

void main()
{
	mat4 record = objectmatrices.matrix[gl_InstanceID];
	record[0][3] = 0.0;
	record[1][3] = 0.0;
	record[2][3] = 0.0;
	record[3][3] = 1.0;
	vec4 world = record * vec4(vertex_position, 1.0);
	ex_world = world.xyz;
	gl_Position = projectioncameramatrix * world;
}
@OpenGL4.Fragment
#version 400

// Seen from below without the scene's picture: the water colour, rippled.
uniform sampler2D texture1;   // normal frame
uniform sampler2D texture2;   // next normal frame
uniform vec4 materialcolordiffuse;
uniform float blend;

in vec3 ex_world;

out vec4 fragData0;

void main()
{
	vec2 uv = ex_world.xz / 24.0;
	vec3 ripple = mix(texture(texture1, uv).xyz, texture(texture2, uv).xyz, blend) * 2.0 - 1.0;
	fragData0 = vec4(materialcolordiffuse.rgb * (0.9 + 0.1 * ripple.z), materialcolordiffuse.a);
}
