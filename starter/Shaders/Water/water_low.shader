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

// Seen from above without the scene's picture: the sky (or the camera's
// background colour) mirrored over the water colour, rippled and blended.
uniform samplerCube texture0;   // sky box
uniform sampler2D texture1;     // normal frame
uniform sampler2D texture2;     // next normal frame
uniform sampler2D texture4;     // scene depth
uniform sampler2DMS texture6;   // scene depth, multisampled
uniform int materialtexturemask;
uniform int isbackbuffer;
uniform vec4 materialcolordiffuse;
uniform vec4 camerabackgroundcolor;
uniform float skybox;
uniform float blend;
uniform mat4 cameramatrix;

in vec3 ex_world;

out vec4 fragData0;

// What stands in front of the water hides it: a render target has no depth
// buffer of its own to keep it out, so the scene's depth does, plain on unit 4
// or multisampled on unit 6. Depth textures are stored with their top row
// first; the window counts its rows from the bottom, a render target from the
// top.
ivec2 DepthTexel(ivec2 size)
{
	ivec2 at = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
	if (isbackbuffer != 0) at.y = size.y - 1 - at.y;
	return at;
}

bool Hidden()
{
	if ((materialtexturemask & 16) != 0)
		return gl_FragCoord.z > texelFetch(texture4, DepthTexel(textureSize(texture4, 0)), 0).r;
	if ((materialtexturemask & 64) != 0)
		return gl_FragCoord.z > texelFetch(texture6, DepthTexel(textureSize(texture6)), 0).r;
	return false;
}

void main()
{
	if (Hidden()) discard;
	vec2 uv = ex_world.xz / 24.0;
	vec3 ripple = normalize(mix(texture(texture1, uv).xyz, texture(texture2, uv).xyz, blend) * 2.0 - 1.0);
	vec3 normal = normalize(vec3(ripple.x, ripple.z * 4.0, ripple.y));
	vec3 view = normalize(ex_world - cameramatrix[3].xyz);
	vec3 mirrored = reflect(view, normal);
	vec3 sky = skybox > 0.5 ? texture(texture0, mirrored).rgb : camerabackgroundcolor.rgb;
	float fresnel = 0.1 + 0.9 * pow(1.0 - clamp(abs(view.y), 0.0, 1.0), 4.0);
	vec3 color = mix(materialcolordiffuse.rgb, sky, fresnel);
	fragData0 = vec4(color, max(materialcolordiffuse.a, fresnel));
}
