@OpenGL4.Vertex
#version 400

// Drawn as a 2D rectangle over the whole destination; the fragment stage finds
// its G-buffer texel from the pixel it lands on.
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];

in vec3 vertex_position;

#ifdef USESHADOW
#ifndef SAMPLES
#define SAMPLES 0
#endif
#if SAMPLES > 0
uniform sampler2DMS texture1;
ivec2 GBufferSize() { return textureSize(texture1); }
#else
uniform sampler2D texture1;
ivec2 GBufferSize() { return textureSize(texture1, 0); }
#endif
uniform float camerazoom;
uniform mat4 cameramatrix;
uniform vec3 lightdirection;
uniform mat3 lightnormalmatrix0;
uniform mat3 lightnormalmatrix1;
uniform mat3 lightnormalmatrix2;
uniform mat3 lightnormalmatrix3;
uniform vec2 shadowstagescale;
uniform float shadowstagerange[4];
uniform vec2 shadowmapsize;

// Each shadow stage's frame is the same for every pixel: it is worked out
// here, at the rectangle's corners, rather than in every pixel's shadow
// lookup (where a software rasteriser spent a third of the light's time).
flat out mat3 stageaxes[4];   // the light's axes in the world
flat out vec4 stageplace[4];  // the stage's centre along those axes (xyz) and its size (w)
flat out vec2 stagetexel[4];  // a texel of the stage's tile, and 1 once the stage is built

float CameraScale() { return 1.0 / max(camerazoom, 0.0001); }

mat3 StageMatrix(int stage)
{
	if (stage == 0) return lightnormalmatrix0;
	if (stage == 1) return lightnormalmatrix1;
	if (stage == 2) return lightnormalmatrix2;
	return lightnormalmatrix3;
}

// A stage covers the slice of the view between the previous stage's range and
// its own; its square is as wide as twice the distance from the slice's
// centre to the far corner of the view at its range.
float StageSize(int stage)
{
	float far = shadowstagerange[stage];
	float centre = stage == 0 ? far * 0.5 : shadowstagerange[stage - 1] + (far - shadowstagerange[stage - 1]) * 0.5;
	vec2 size = vec2(GBufferSize());
	float t = CameraScale();
	return 2.0 * length(vec3(far * t * size.x / size.y, far * t, far - centre));
}

// Coordinates of a world-space point along the light's axes.
vec3 LightAxes(vec3 world, mat3 axes) { return vec3(dot(world, axes[0]), dot(world, axes[1]), dot(world, axes[2])); }

void PlaceStage(int stage)
{
	stageaxes[stage] = mat3(1.0);
	stageplace[stage] = vec4(0.0);
	stagetexel[stage] = vec2(0.0);
	// The stage matrix turns camera-space offsets into the light's axes, its
	// rows scaled by the stage; only their directions are used here.
	mat3 m = StageMatrix(stage);
	vec3 row0 = vec3(m[0][0], m[1][0], m[2][0]);
	vec3 row1 = vec3(m[0][1], m[1][1], m[2][1]);
	// A stage not built yet (zero or undefined rows) casts nothing.
	if (!(dot(row0, row0) > 1e-12) || !(dot(row1, row1) > 1e-12)) return;
	mat3 toworld = mat3(cameramatrix);
	mat3 axes = mat3(normalize(toworld * row0), -normalize(toworld * row1), normalize(toworld * lightdirection));
	float stagesize = StageSize(stage);
	float atlasheight = max(shadowmapsize.y, 1.0);
	// The stage's centre, found the way the shadow pass placed it: the middle
	// of its slice of the view, moved across the light in whole texels (of
	// twice the stage size over the atlas height) with the light's rotation
	// alone deciding what "across" is.
	float far = shadowstagerange[stage];
	float middle = stage == 0 ? far * 0.5 : shadowstagerange[stage - 1] + (far - shadowstagerange[stage - 1]) * 0.5;
	vec3 centre = LightAxes((cameramatrix * vec4(0.0, 0.0, middle, 1.0)).xyz, axes);
	float snap = 2.0 * stagesize / atlasheight;
	centre.xy = floor(centre.xy / snap + 0.5) * snap;
	vec2 tilepixels = max(shadowmapsize * shadowstagescale, vec2(1.0));
	stageaxes[stage] = axes;
	stageplace[stage] = vec4(centre, stagesize);
	stagetexel[stage] = vec2(stagesize / tilepixels.y, 1.0);
}
#endif

void main()
{
	int corner = clamp(int(vertex_position.x + 0.5), 0, 3);
	gl_Position = projectionmatrix * (drawmatrix * vec4(position[corner] + offset, 0.0, 1.0));
#ifdef USESHADOW
	for (int stage = 0; stage < 4; ++stage) PlaceStage(stage);
#endif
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

#ifndef SHADOWSTAGES
#define SHADOWSTAGES 4
#endif

// The first directional light drawn carries the ambient term (alpha 1); the
// ones added after it get none and add nothing where nothing is lit.
uniform vec4 ambientlight;
uniform vec4 lightcolor;
uniform vec4 lightspecular;
uniform vec3 lightdirection;

#ifdef USESHADOW
uniform sampler2DShadow texture5;
uniform vec2 shadowstagepositon[4];
uniform vec2 shadowstagescale;
uniform float shadowstagerange[4];
uniform vec2 shadowmapsize;

// Each stage's frame, from the vertex stage.
flat in mat3 stageaxes[4];
flat in vec4 stageplace[4];
flat in vec2 stagetexel[4];

// Coordinates of a world-space point along the light's axes.
vec3 LightAxes(vec3 world, mat3 axes) { return vec3(dot(world, axes[0]), dot(world, axes[1]), dot(world, axes[2])); }

float ShadowLookup(vec3 position, vec3 normal)
{
	int stage = -1;
	for (int i = SHADOWSTAGES - 1; i >= 0; --i)
	{
		if (position.z <= shadowstagerange[i]) stage = i;
	}
	if (stage < 0) return 1.0;
	// A stage not built yet casts nothing.
	if (stagetexel[stage].y < 0.5) return 1.0;
	mat3 axes = stageaxes[stage];
	vec3 centre = stageplace[stage].xyz;
	float stagesize = stageplace[stage].w;
	float texel = stagetexel[stage].x;
	// Pushed off the surface by about a texel so that it does not shadow itself.
	vec3 world = (cameramatrix * vec4(position + normal * texel * 1.5, 1.0)).xyz;
	vec3 d = LightAxes(world, axes) - centre;
	vec2 ndc = vec2(d.x, -d.y) / (stagesize * 0.5);
	if (any(greaterThan(abs(ndc), vec2(1.0)))) return 1.0;
	float depth = d.z / 300.0 + 0.5 - texel / 300.0;
	vec2 uv = shadowstagepositon[stage] + (ndc * 0.5 + 0.5) * shadowstagescale;
	vec2 step = 1.0 / max(shadowmapsize, vec2(1.0));
	vec2 tilemin = shadowstagepositon[stage] + step * 0.5;
	vec2 tilemax = shadowstagepositon[stage] + shadowstagescale - step * 0.5;
	float sum = 0.0;
	for (int x = 0; x < KERNEL; ++x)
	{
		for (int y = 0; y < KERNEL; ++y)
		{
			vec2 o = (vec2(x, y) - float(KERNEL - 1) * 0.5) * step;
			sum += texture(texture5, vec3(clamp(uv + o, tilemin, tilemax), depth));
		}
	}
	return sum / float(KERNEL * KERNEL);
}
#endif

out vec4 fragData0;

void main()
{
	ivec2 texel = GBufferTexel();
	float centre = CentreDepth(texel);
	vec3 tolight = -normalize(lightdirection);
	vec3 sum = vec3(0.0);
	for (int s = 0; s < GBUFFERSAMPLES; ++s)
	{
		GSample g = ReadGBuffer(texel, s, centre);
		if (g.lit <= 0.0)
		{
			sum += g.albedo * ambientlight.a;
			continue;
		}
		float shadow = 1.0;
#ifdef USESHADOW
		if (dot(g.normal, tolight) > 0.0) shadow = ShadowLookup(g.position, g.normal);
#endif
		sum += g.albedo * ambientlight.rgb + Shade(g, tolight, lightcolor.rgb, lightspecular.rgb) * shadow;
	}
	fragData0 = vec4(sum / float(GBUFFERSAMPLES), 1.0);
	gl_FragDepth = FETCH(texture0, texel, 0).r;
}
