// Null-tolerant text and memory helpers.
#pragma once
#include <cstddef>
#include <cstdint>

// Length of a text; 0 for null.
uint32_t SafeStrLen(const char* text);
// Copies source to dest; null when either is null.
char* SafeStrCpy(char* dest, const char* source);
// Appends source to dest; null when dest is null; a null source adds nothing.
char* SafeStrCat(char* dest, const char* source);
// Copies count bytes unless a reference is null or count is 0.
void SafeMemCpy(void* dest, const void* source, uint32_t count);
// Fills count bytes unless dest is null or count is 0.
void SafeMemSet(void* dest, int value, uint32_t count);
// ASCII comparison without regard to case (member names are 8.3 names);
// a null text equals only a null text.
bool EqualNoCase(const char* a, const char* b);
