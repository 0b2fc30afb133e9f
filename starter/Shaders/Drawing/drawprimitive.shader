@OpenGL4.Vertex
#version 400

// Every 2D primitive draws one small shared vertex buffer whose x is the
// corner index; the corners themselves arrive as uniforms. Rectangles, lines
// and points use up to four corners, polygons up to 256. A polygon's gradient
// runs from drawcolor at its top to drawcolor2 at its bottom.
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[256];
uniform vec2 texcoords[4];
uniform int gradientmode;
uniform vec2 gradientrange;
uniform vec4 drawcolor;
uniform vec4 drawcolor2;

in vec3 vertex_position;
out vec2 ex_texcoords0;
out vec4 ex_color;

void main()
{
	int corner = clamp(int(vertex_position.x + 0.5), 0, 255);
	vec2 point = position[corner];
	gl_Position = projectionmatrix * (drawmatrix * vec4(point + offset, 0.0, 1.0));
	ex_texcoords0 = texcoords[min(corner, 3)];
	ex_color = drawcolor;
	if (gradientmode != 0)
	{
		float span = gradientrange.y - gradientrange.x;
		float t = span > 0.0 ? clamp((point.y - gradientrange.x) / span, 0.0, 1.0) : 0.0;
		ex_color = mix(drawcolor, drawcolor2, t);
	}
}

@OpenGL4.Fragment
#version 400

in vec2 ex_texcoords0;
in vec4 ex_color;
out vec4 fragData0;

void main()
{
	fragData0 = ex_color;
}
