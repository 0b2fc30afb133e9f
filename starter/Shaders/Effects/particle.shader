@OpenGL4.Vertex
#version 400

// Particles are built on the CPU in world space: the emitter draws its one
// surface as a single instance whose matrix is the identity, with the
// emitter's colour in the record's fourth column.
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;

uniform mat4 projectioncameramatrix;

in vec3 vertex_position;
in vec3 vertex_normal;
in vec2 vertex_texcoords0;
in vec2 vertex_texcoords1;
// Stored inverted so that a surface without colours reads opaque white.
in vec4 vertex_color;

out vec4 ex_color;
out vec2 ex_texcoords0;
out vec2 ex_texcoords1;
out float ex_blend;

void main()
{
	mat4 record = objectmatrices.matrix[gl_InstanceID];
	vec4 tint = vec4(record[0][3], record[1][3], record[2][3], record[3][3]);
	record[0][3] = 0.0;
	record[1][3] = 0.0;
	record[2][3] = 0.0;
	record[3][3] = 1.0;
	ex_color = tint * vec4(1.0 - vertex_color.rgb, vertex_color.a);
	ex_texcoords0 = vertex_texcoords0;
	ex_texcoords1 = vertex_texcoords1;
	// The emitter writes how far the sheet is between two frames into x.
	ex_blend = clamp(vertex_normal.x, 0.0, 1.0);
	gl_Position = projectioncameramatrix * (record * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

uniform vec4 materialcolordiffuse;
uniform sampler2D texture0;
// Bit 0: the material has a texture in slot 0.
uniform int materialtexturemask;

in vec4 ex_color;
in vec2 ex_texcoords0;
in vec2 ex_texcoords1;
in float ex_blend;

out vec4 fragData0;

void main()
{
	vec4 color = materialcolordiffuse * ex_color;
	if ((materialtexturemask & 1) != 0)
	{
		// Sprite-sheet frames blend into the next one over a frame's time.
		color *= mix(texture(texture0, ex_texcoords0), texture(texture0, ex_texcoords1), ex_blend);
	}
	else
	{
		// Without a texture a particle is a soft round puff.
		float d = length(ex_texcoords0 * 2.0 - 1.0);
		color.a *= 1.0 - smoothstep(0.0, 1.0, d);
	}
	// Premultiplied, so that additive and alpha blending both read it.
	fragData0 = vec4(color.rgb * color.a, color.a);
}
