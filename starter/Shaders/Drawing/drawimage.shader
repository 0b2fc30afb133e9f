@OpenGL4.Vertex
#version 400

// Every 2D primitive draws one small shared vertex buffer whose x is the
// corner index; the corners themselves arrive as uniforms. Rectangles come
// half a pixel off their corners ("offset"); the texture coordinates move by
// as much, so that pixel centres still fall on texel centres.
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
	vec2 span = position[2] - position[0];
	vec2 texspan = texcoords[2] - texcoords[0];
	vec2 shift = vec2(span.x != 0.0 ? offset.x * texspan.x / span.x : 0.0,
		span.y != 0.0 ? offset.y * texspan.y / span.y : 0.0);
	ex_texcoords0 = texcoords[corner] + shift;
}

@OpenGL4.Fragment
#version 400

uniform vec4 drawcolor;
uniform sampler2D texture0;

in vec2 ex_texcoords0;
out vec4 fragData0;

void main()
{
	fragData0 = drawcolor * texture(texture0, ex_texcoords0);
}
