// The few string operations the DOS programs need (there is no C library).
#pragma once

typedef unsigned short u16;

extern "C" {
// The compiler may emit calls to these for copies and clears of records.
void* memset(void* target, int value, unsigned long count);
void* memcpy(void* target, const void* source, unsigned long count);
}

u16 TextLength(const char* text);
// Copies at most capacity - 1 characters and always terminates.
void TextCopy(char* target, const char* source, u16 capacity);
void TextAppend(char* target, const char* source, u16 capacity);
char UpperCase(char c);
bool TextEqualNoCase(const char* a, const char* b);
