@OpenGL4.Vertex
  line; with; parts;

@OpenGL4.Bogus
skip
