pshader=data/shaders/sepia.pso
pshader_gl=data/shaders/sepia.fsh
