#pragma once
// The window shapes multiplied into a whole waveform: each fills `weights` with n + 1 weights
// (n = number of points - 1), symmetric about the centre. A failure (n of 0 or less) is
// reported under the function's name and the weights are left as far as they got.
#include <vector>

#include "math_host.h"

// Flat top with raised-cosine tapers over a tenth of the length at each end.
void ExtendedCosine(MathHost& host, std::vector<double>& weights, LONG n);
// Hann.
void RaisedCosine(MathHost& host, std::vector<double>& weights, LONG n);
// Hamming with the weights 0.543478261 and 0.456521739.
void HammingCosine(MathHost& host, std::vector<double>& weights, LONG n);
