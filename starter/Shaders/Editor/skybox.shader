@OpenGL4.Vertex
#version 400

// The sky box is drawn as one instance around the camera; its record's
// fourth column carries the colour.
layout(std140) uniform instancematrices { mat4 matrix[256]; } instance;
uniform mat4 projectioncameramatrix;

in vec3 vertex_position;
out vec3 ex_direction;

void main()
{
	mat4 m = instance.matrix[gl_InstanceID];
	m[0].w = 0.0;
	m[1].w = 0.0;
	m[2].w = 0.0;
	m[3].w = 1.0;
	ex_direction = vertex_position;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

uniform samplerCube texture0;

in vec3 ex_direction;
out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
	fragData0 = texture(texture0, normalize(ex_direction));
	// Unlit, like the cleared background it replaces.
	fragData1 = vec4(0.0);
	fragData2 = vec4(0.0);
}
