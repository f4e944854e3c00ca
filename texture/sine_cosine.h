// The sine and cosine of a quad's rotation: evaluated in double precision and
// each rounded to single precision, exactly the floats that std::sin and
// std::cos on the widened angle give, at a fraction of their cost.
#pragma once

void roundedSinCos(float angle, float& sine, float& cosine);

// The two forms roundedSinCos chooses between by the processor: plain, and,
// on x86, with fused multiply-adds (only where the processor has FMA).
// Other processors have only the plain form.
void roundedSinCosPlain(float angle, float& sine, float& cosine);
#ifdef VELMORA_X86
void roundedSinCosFused(float angle, float& sine, float& cosine);
#endif
