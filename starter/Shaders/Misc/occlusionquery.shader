@OpenGL4.Vertex
#version 400

// Only depth matters: colour writes are off while queries draw.
uniform mat4 projectioncameramatrix;
uniform mat4 entitymatrix;

in vec3 vertex_position;

void main()
{
	mat4 m = entitymatrix;
	m[0].w = 0.0;
	m[1].w = 0.0;
	m[2].w = 0.0;
	m[3].w = 1.0;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

out vec4 fragData0;

void main()
{
	fragData0 = vec4(1.0);
}
