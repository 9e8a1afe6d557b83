#version 330 core
// The frame kept from the last whole draw, pixel for pixel: a renderer that draws slowly redraws
// only the panel over it.
out vec4 FragColor;

uniform sampler2D keptFrame;

void main() { FragColor = texelFetch(keptFrame, ivec2(gl_FragCoord.xy), 0); }
