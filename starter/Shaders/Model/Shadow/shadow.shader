@OpenGL4.Vertex
#version 400

// Depth only, for a light's shadow map. Instanced batches hand over up to 256
// casters a draw: each record is the entity's matrix with the entity's
// colour in its fourth column, which a depth pass has no use for.
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;

// The light's projection and view while it renders its map.
uniform mat4 projectioncameramatrix;

in vec3 vertex_position;

mat4 WithoutColor(mat4 m)
{
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	return m;
}

void main()
{
	mat4 entity = WithoutColor(objectmatrices.matrix[gl_InstanceID]);
	gl_Position = projectioncameramatrix * (entity * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

// The shadow buffer has no colour target: the depth is all it keeps.
void main()
{
}
