@OpenGL4.Vertex
#version 400

// The decal's box: a unit cube placed by the decal's matrix (one instance
// record, the decal's colour in its fourth column).
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;

uniform mat4 projectioncameramatrix;

in vec3 vertex_position;

flat out mat4 ex_inverse;
out vec4 ex_color;

void main()
{
	mat4 record = objectmatrices.matrix[0];
	ex_color = vec4(record[0][3], record[1][3], record[2][3], record[3][3]);
	record[0][3] = 0.0;
	record[1][3] = 0.0;
	record[2][3] = 0.0;
	record[3][3] = 1.0;
	ex_inverse = inverse(record);
	gl_Position = projectioncameramatrix * (record * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

// The scene's depth and normals from the G-buffer: units 4 and 5, or 6 and
// 7 when it is multisampled. The normal's alpha tells what kind of geometry
// lies there (1 brush, 2 model, 4 terrain); RenderMode says which kinds take
// the decal.
uniform sampler2D texture4;
uniform sampler2D texture5;
uniform sampler2DMS texture6;
uniform sampler2DMS texture7;
uniform int Samples;
uniform int RenderMode;
uniform mat4 projectioncameramatrix;
uniform vec4 materialcolordiffuse;
uniform sampler2D texture0;
uniform int materialtexturemask;

flat in mat4 ex_inverse;
in vec4 ex_color;

out vec4 fragData0;

void main()
{
	ivec2 texel = ivec2(gl_FragCoord.xy);
	float depth;
	vec4 normal;
	vec2 size;
	if (Samples > 0)
	{
		depth = texelFetch(texture6, texel, 0).r;
		normal = texelFetch(texture7, texel, 0);
		size = vec2(textureSize(texture6));
	}
	else
	{
		depth = texelFetch(texture4, texel, 0).r;
		normal = texelFetch(texture5, texel, 0);
		size = vec2(textureSize(texture4, 0));
	}
	if (normal.a < 0.5) discard;
	int kind = int(floor((1.0 - normal.a) * 16.0 + 0.5));
	if ((RenderMode & kind) == 0) discard;

	vec4 ndc = vec4((gl_FragCoord.xy / size) * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
	vec4 world = inverse(projectioncameramatrix) * ndc;
	world /= world.w;
	vec3 local = (ex_inverse * world).xyz;
	if (any(greaterThan(abs(local), vec3(0.5)))) discard;

	// Projected along the box's Z axis.
	vec2 uv = vec2(0.5 - local.x, 0.5 - local.y);
	vec4 color = materialcolordiffuse * ex_color;
	if ((materialtexturemask & 1) != 0) color *= texture(texture0, uv);
	fragData0 = color;
}
