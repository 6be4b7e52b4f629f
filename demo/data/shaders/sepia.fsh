// The portrait's sepia for the OpenGL renderer (the same effect as the
// byte code sepia.pso: grey by the eye's weights, tinted, saturated).
uniform sampler2D texture;

void main()
{
    vec4 c = texture2D(texture, gl_TexCoord[0].xy) * gl_Color;
    float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(clamp(y * vec3(1.07, 0.74, 0.43), 0.0, 1.0), c.a);
}
