@OpenGL4.Vertex
#version 400

// Grid tiles, the world border and the axes. The fourth column of the entity
// matrix is a colour slot, not part of the transform.
uniform mat4 projectioncameramatrix;
uniform mat4 entitymatrix;

in vec3 vertex_position;
in vec4 vertex_color;
out vec4 ex_color;

void main()
{
	mat4 m = entitymatrix;
	m[0].w = 0.0;
	m[1].w = 0.0;
	m[2].w = 0.0;
	m[3].w = 1.0;
	// Vertex colours are stored inverted; an absent colour array reads as white.
	ex_color = vec4(1.0 - vertex_color.rgb, vertex_color.a);
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

uniform vec4 Color;
uniform vec4 materialcolordiffuse;

in vec4 ex_color;
out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
	fragData0 = ex_color * Color * materialcolordiffuse;
	// The light passes see the grid as the cleared background.
	fragData1 = vec4(0.0);
	fragData2 = vec4(0.0);
}
