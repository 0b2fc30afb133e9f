@OpenGL4.Vertex
#version 400

// The probe's box of size 1 around its origin, placed by its matrix.
uniform mat4 projectioncameramatrix;
uniform mat4 entitymatrix;

in vec3 vertex_position;
flat out mat4 ex_inverseentity;

void main()
{
	mat4 m = entitymatrix;
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	ex_inverseentity = inverse(m);
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

#ifdef GL_ARB_shader_texture_image_samples
#extension GL_ARB_shader_texture_image_samples : enable
#endif

// G-buffer read by every light pass: unit 0 depth, unit 1 colour (rgb albedo),
// unit 2 camera-space normal (rgb * 0.5 + 0.5, alpha 1 where the surface takes
// light, 0 where its colour is shown as it is: sky, background, editor lines),
// unit 3 specular colour (rgb) and roughness (alpha).
#ifndef SAMPLES
#define SAMPLES 0
#endif
#ifndef KERNEL
#define KERNEL 3
#endif

#if SAMPLES > 0
uniform sampler2DMS texture0;
uniform sampler2DMS texture1;
uniform sampler2DMS texture2;
uniform sampler2DMS texture3;
ivec2 GBufferSize() { return textureSize(texture1); }
// The device may give more samples than were asked for: all of them count.
#ifdef GL_ARB_shader_texture_image_samples
#define GBUFFERSAMPLES max(textureSamples(texture1), 1)
#else
#define GBUFFERSAMPLES SAMPLES
#endif
#define FETCH(t, c, s) texelFetch(t, c, s)
#else
#define GBUFFERSAMPLES 1
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture3;
ivec2 GBufferSize() { return textureSize(texture1, 0); }
#define FETCH(t, c, s) texelFetch(t, c, 0)
#endif

uniform int isbackbuffer;
// (-0.5, 0) for the right eye of a headset, whose half of the destination
// lies right of a G-buffer half as wide.
uniform vec2 texcoordoffset;
uniform vec2 camerarange;
uniform float camerazoom;
uniform int cameraprojectionmode;
uniform mat4 cameramatrix;

// The G-buffer holds the scene the way textures are drawn, first row at the
// top; a window's back buffer counts its rows from the bottom.
ivec2 GBufferTexel()
{
	ivec2 size = GBufferSize();
	ivec2 texel = ivec2(gl_FragCoord.xy);
	texel.x += int(floor(texcoordoffset.x * 2.0 * float(size.x) + 0.5));
	if (isbackbuffer != 0) texel.y = size.y - 1 - texel.y;
	return clamp(texel, ivec2(0), size - 1);
}

float CameraScale() { return 1.0 / max(camerazoom, 0.0001); }

// Camera space (x right, y up, z forward) of a G-buffer texel from its depth.
vec3 CameraSpacePosition(ivec2 texel, float depth)
{
	vec2 size = vec2(GBufferSize());
	vec2 ndc = (vec2(texel) + 0.5) / size * 2.0 - 1.0;
	float zndc = depth * 2.0 - 1.0;
	float n = camerarange.x;
	float f = camerarange.y;
	if (cameraprojectionmode == 2)
	{
		float z = (zndc * (f - n) + f + n) * 0.5;
		return vec3(ndc.x * size.x * 0.5, -ndc.y * size.y * 0.5, 0.0) / max(camerazoom, 0.0001) + vec3(0.0, 0.0, z);
	}
	float z = 2.0 * f * n / max((f + n) - zndc * (f - n), 0.000001);
	float s = CameraScale();
	return vec3(ndc.x * z * s * size.x / size.y, -ndc.y * z * s, z);
}

vec3 ViewVector(vec3 position)
{
	if (cameraprojectionmode == 2) return vec3(0.0, 0.0, -1.0);
	return -normalize(position);
}

struct GSample
{
	float depth;
	vec3 albedo;
	vec3 normal;
	float lit;
	vec3 specular;
	float roughness;
	vec3 position;
};

float LinearDepth(float depth)
{
	float zndc = depth * 2.0 - 1.0;
	float n = camerarange.x;
	float f = camerarange.y;
	if (cameraprojectionmode == 2) return (zndc * (f - n) + f + n) * 0.5;
	return 2.0 * f * n / max((f + n) - zndc * (f - n), 0.000001);
}

// The samples of a pixel lie around its centre, so on a flat surface their
// mean depth is the centre's. Positions are rebuilt at the pixel's centre: a
// sample's own depth there would put the point off its surface by up to half
// a pixel's slope, enough to shadow itself.
float CentreDepth(ivec2 texel)
{
	float sum = 0.0;
	for (int s = 0; s < GBUFFERSAMPLES; ++s) sum += FETCH(texture0, texel, s).r;
	return sum / float(GBUFFERSAMPLES);
}

GSample ReadGBuffer(ivec2 texel, int s, float centredepth)
{
	GSample g;
	g.depth = FETCH(texture0, texel, s).r;
	vec4 c0 = FETCH(texture1, texel, s);
	vec4 c1 = FETCH(texture2, texel, s);
	vec4 c2 = FETCH(texture3, texel, s);
	g.albedo = c0.rgb;
	g.lit = c1.a > 0.5 ? 1.0 : 0.0;
	vec3 n = c1.rgb * 2.0 - 1.0;
	g.normal = dot(n, n) > 0.0001 ? normalize(n) : vec3(0.0, 0.0, -1.0);
	g.specular = c2.rgb;
	g.roughness = c2.a;
	// A sample on another surface than the others (an edge) keeps its own depth.
	float own = LinearDepth(g.depth);
	float centre = LinearDepth(centredepth);
	g.position = CameraSpacePosition(texel, abs(own - centre) <= 0.02 * centre ? centredepth : g.depth);
	return g;
}

// Diffuse plus a normalised Blinn-Phong highlight whose width follows the
// roughness.
vec3 Shade(GSample g, vec3 tolight, vec3 diffusecolor, vec3 specularcolor)
{
	float ndotl = max(dot(g.normal, tolight), 0.0);
	if (ndotl <= 0.0) return vec3(0.0);
	vec3 h = normalize(tolight + ViewVector(g.position));
	float power = exp2(11.0 * (1.0 - clamp(g.roughness, 0.0, 1.0)) + 1.0);
	float highlight = pow(max(dot(g.normal, h), 0.0), power) * (power + 8.0) / 25.0;
	return (g.albedo * diffusecolor + g.specular * specularcolor * highlight) * ndotl;
}

// The probe's captured surroundings.
uniform samplerCube texture5;
uniform float aabbpadding;

flat in mat4 ex_inverseentity;
out vec4 fragData0;

void main()
{
	ivec2 texel = GBufferTexel();
	float centre = CentreDepth(texel);
	mat3 torotation = mat3(cameramatrix);
	vec3 sum = vec3(0.0);
	for (int s = 0; s < GBUFFERSAMPLES; ++s)
	{
		GSample g = ReadGBuffer(texel, s, centre);
		if (g.lit <= 0.0) continue;
		vec3 world = (cameramatrix * vec4(g.position, 1.0)).xyz;
		vec3 local = abs((ex_inverseentity * vec4(world, 1.0)).xyz);
		float edge = max(local.x, max(local.y, local.z));
		if (edge > 0.5) continue;
		// Faded out over the padding inside the box's faces.
		float padding = max(aabbpadding, 0.0001);
		float weight = clamp((0.5 - edge) / padding, 0.0, 1.0);
		vec3 n = normalize(torotation * g.normal);
		vec3 v = normalize(torotation * ViewVector(g.position));
		vec3 r = reflect(-v, n);
		float levels = log2(float(max(textureSize(texture5, 0).x, 1)));
		vec3 diffuse = textureLod(texture5, n, levels).rgb;
		vec3 glossy = textureLod(texture5, r, clamp(g.roughness, 0.0, 1.0) * levels).rgb;
		sum += (g.albedo * diffuse + g.specular * glossy) * weight;
	}
	fragData0 = vec4(sum / float(GBUFFERSAMPLES), 1.0);
}
