@OpenGL4.Vertex
#version 400

uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];

in vec3 vertex_position;

void main()
{
	int corner = clamp(int(vertex_position.x + 0.5), 0, 3);
	gl_Position = projectionmatrix * (drawmatrix * vec4(position[corner] + offset, 0.0, 1.0));
}

@OpenGL4.Fragment
#version 400

// A clipmap level without a base layer: plain grey ground, flat normals.
out vec4 fragData0;
out vec4 fragData1;

void main()
{
	fragData0 = vec4(0.5, 0.5, 0.5, 1.0);
	fragData1 = vec4(0.5, 0.5, 1.0, 1.0);
}
