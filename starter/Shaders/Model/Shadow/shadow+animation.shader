@OpenGL4.Vertex
#version 400

// Depth only, for a light's shadow map, of a skinned mesh. Skinned casters are
// drawn one entity at a time: "entitymatrix" places the entity (its colour in
// the fourth column) and the palette moves each vertex by up to four bones.
layout(std140) uniform bonematrices { mat4 matrix[256]; } bones;

uniform mat4 entitymatrix;
// The light's projection and view while it renders its map.
uniform mat4 projectioncameramatrix;

in vec3 vertex_position;
in vec4 vertex_boneweights;
in ivec4 vertex_boneindices;

mat4 WithoutColor(mat4 m)
{
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	return m;
}

mat4 SkinMatrix()
{
	ivec4 index = clamp(vertex_boneindices, ivec4(0), ivec4(255));
	float total = dot(vertex_boneweights, vec4(1.0));
	// A vertex without weights stays where the mesh put it.
	if (total <= 0.0) return mat4(1.0);
	vec4 w = vertex_boneweights / total;
	return bones.matrix[index.x] * w.x + bones.matrix[index.y] * w.y + bones.matrix[index.z] * w.z
		+ bones.matrix[index.w] * w.w;
}

void main()
{
	mat4 entity = WithoutColor(entitymatrix) * SkinMatrix();
	gl_Position = projectioncameramatrix * (entity * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

// The shadow buffer has no colour target: the depth is all it keeps.
void main()
{
}
