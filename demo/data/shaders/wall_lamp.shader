pshader=data/shaders/glow.psh
pshader_gl=data/shaders/glow.fsh
param float4 tint =1,0.85,0.5,0.6
param time pulse =2
