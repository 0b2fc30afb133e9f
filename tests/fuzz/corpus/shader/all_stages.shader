@OpenGL4.Vertex
v
@OpenGL4.Fragment
f
@OpenGL4.Geometry
g
@OpenGL4.Evaluation
e
@OpenGL4.Control
c
@OpenGL4.Vertex
v2 // again; x;
