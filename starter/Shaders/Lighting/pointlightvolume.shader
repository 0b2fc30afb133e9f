@OpenGL4.Vertex
#version 400

// The light's sphere of diameter 1, blown up past its range (its flat faces
// lie inside the true sphere).
uniform mat4 projectioncameramatrix;
uniform vec3 lightglobalposition;
uniform vec2 lightrange;

in vec3 vertex_position;

void main()
{
	vec3 world = lightglobalposition + vertex_position * lightrange.y * 2.1;
	gl_Position = projectioncameramatrix * vec4(world, 1.0);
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

uniform float volumetricintensity;
uniform int downsampling;

const int VolumeSteps = 24;

// How far the view ray of a texel reaches: to the surface, or to the far
// range where nothing was drawn.
vec3 ViewRayEnd(ivec2 texel)
{
	float depth = FETCH(texture0, texel, 0).r;
	if (depth >= 1.0) depth = 0.999999;
	return CameraSpacePosition(texel, depth);
}

uniform vec3 lightposition;
uniform vec2 lightrange;
uniform vec4 lightcolor;
uniform vec4 lightspecular;
// Camera space to world space directions.
uniform mat3 lightnormalmatrix;

float Attenuation(float distance)
{
	float a = clamp(1.0 - distance / max(lightrange.y, 0.0001), 0.0, 1.0);
	return a * a;
}

#ifdef USESHADOW
uniform samplerCubeShadow texture5;
uniform float shadowmapsize;
uniform vec2 lightshadowmapoffset;

// Each cube face was drawn through a 90-degree frustum from the light's near
// to its far range: the reference depth comes from the distance along the
// major axis.
float PointShadow(vec3 tolightcamera, int kernel)
{
	vec3 dir = lightnormalmatrix * (-tolightcamera);
	vec3 a = abs(dir);
	float major = max(a.x, max(a.y, a.z));
	vec2 offset = lightshadowmapoffset.y > 0.0 ? lightshadowmapoffset : vec2(0.01, 0.98);
	major = major * offset.y - offset.x;
	float n = lightrange.x;
	float f = lightrange.y;
	if (major <= n) return 1.0;
	float depth = ((f + n) / (f - n) - 2.0 * f * n / ((f - n) * major)) * 0.5 + 0.5;
	vec3 side = normalize(abs(dir.y) < 0.99 * length(dir) ? cross(dir, vec3(0.0, 1.0, 0.0)) : cross(dir, vec3(1.0, 0.0, 0.0)));
	vec3 up = normalize(cross(dir, side));
	float spread = 1.5 * length(dir) / max(shadowmapsize, 1.0);
	float sum = 0.0;
	for (int x = 0; x < kernel; ++x)
	{
		for (int y = 0; y < kernel; ++y)
		{
			vec2 o = (vec2(x, y) - float(kernel - 1) * 0.5) * spread;
			sum += texture(texture5, vec4(dir + side * o.x + up * o.y, depth));
		}
	}
	return sum / float(kernel * kernel);
}
#endif

out vec4 fragData0;

// Light scattered towards the eye along the view ray where it crosses the
// light's sphere.
void main()
{
	ivec2 texel = GBufferTexel();
	vec3 end = ViewRayEnd(texel);
	vec3 origin = cameraprojectionmode == 2 ? vec3(end.xy, 0.0) : vec3(0.0);
	vec3 ray = end - origin;
	float length_ = length(ray);
	if (length_ <= 0.0) discard;
	vec3 dir = ray / length_;
	float radius = lightrange.y;
	vec3 oc = origin - lightposition;
	float b = dot(oc, dir);
	float c = dot(oc, oc) - radius * radius;
	float h = b * b - c;
	if (h <= 0.0) discard;
	h = sqrt(h);
	float t0 = max(-b - h, 0.0);
	float t1 = min(-b + h, length_);
	if (t1 <= t0) discard;
	float stepsize = (t1 - t0) / float(VolumeSteps);
	float sum = 0.0;
	for (int i = 0; i < VolumeSteps; ++i)
	{
		vec3 p = origin + dir * (t0 + (float(i) + 0.5) * stepsize);
		vec3 tolight = lightposition - p;
		float a = Attenuation(length(tolight));
#ifdef USESHADOW
		// One sample a step: the steps themselves soften the shafts.
		if (a > 0.0) a *= PointShadow(tolight, 1);
#endif
		sum += a * stepsize;
	}
	fragData0 = vec4(lightcolor.rgb * volumetricintensity * sum / max(radius, 0.0001), 1.0);
}
