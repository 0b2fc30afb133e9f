@OpenGL2.Vertex
old
@OpenGL4.Vertex
#version 400
in vec3 vertex_position;
void main() { gl_Position = vec4(vertex_position, 1); }
@OpenGL4.Fragment
#version 400
uniform sampler2D texture0;
out vec4 fragData0;
void main() { fragData0 = texture2D(texture0, vec2(0)); }
