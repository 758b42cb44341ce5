/* What a start costs at the least: a C program that prints one line, which
   notesweep --version is measured against. */
#include <stdio.h>

int main(void) {
  puts("hello 1.0");
  return 0;
}
