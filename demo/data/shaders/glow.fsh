// The lamp's glow for the OpenGL renderer (the same effect as glow.psh).
uniform sampler2D texture;
uniform vec4 tint;
uniform vec4 pulse; // x: the time parameter

void main()
{
    vec4 c = texture2D(texture, gl_TexCoord[0].xy) * gl_Color;
    float glow = 0.5 + 0.5 * sin(pulse.x);
    c.rgb = mix(c.rgb, tint.rgb, tint.a * glow);
    gl_FragColor = c;
}
