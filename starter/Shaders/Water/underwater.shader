@OpenGL4.Vertex
#version 400

// The water plane: a flat square placed under the camera at the water height.
layout(std140) uniform instancematrices { mat4 matrix[256]; } objectmatrices;

uniform mat4 projectioncameramatrix;

in vec3 vertex_position;

out vec3 ex_world;

void main()
{
	mat4 record = objectmatrices.matrix[gl_InstanceID];
	record[0][3] = 0.0;
	record[1][3] = 0.0;
	record[2][3] = 0.0;
	record[3][3] = 1.0;
	vec4 world = record * vec4(vertex_position, 1.0);
	ex_world = world.xyz;
	gl_Position = projectioncameramatrix * world;
}
@OpenGL4.Fragment
#version 400

// Seen from below: the scene above, rippled and drowned in the water colour.
uniform sampler2D texture1;   // normal frame
uniform sampler2D texture2;   // next normal frame
uniform sampler2D texture3;   // lit scene
uniform sampler2D texture4;   // lit scene's depth
uniform int materialtexturemask;
uniform vec4 materialcolordiffuse;
uniform float blend;
uniform int isbackbuffer;

in vec3 ex_world;

out vec4 fragData0;

void main()
{
	vec2 uv = ex_world.xz / 24.0;
	vec3 ripple = mix(texture(texture1, uv).xyz, texture(texture2, uv).xyz, blend) * 2.0 - 1.0;
	// The lit scene is a render texture, stored with its top row first; the
	// window counts its rows from the bottom, a render target from the top.
	vec2 screen = gl_FragCoord.xy / vec2(textureSize(texture3, 0));
	if (isbackbuffer != 0) screen.y = 1.0 - screen.y;
	// What stands between the camera and the water hides it: a render
	// target has no depth buffer of its own to keep it out, so the scene's
	// depth does.
	if ((materialtexturemask & 16) != 0)
	{
		ivec2 size = textureSize(texture4, 0);
		ivec2 at = clamp(ivec2(screen * vec2(size)), ivec2(0), size - 1);
		if (gl_FragCoord.z > texelFetch(texture4, at, 0).r) discard;
	}
	vec3 above = texture(texture3, clamp(screen + ripple.xy * 0.03, 0.0, 1.0)).rgb;
	fragData0 = vec4(mix(above, materialcolordiffuse.rgb, 0.6), 1.0);
}
