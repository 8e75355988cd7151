/* An 8051 application laid out for a Vellumtide release with SDCC: the reset and interrupt
   vectors from 0, the release header placed at 0xC0 with __code __at, the program after it. */
#include <8051.h>
#include <stdint.h>

/* The release header at 0xC0..0xCB. */
struct release_header {
  uint8_t unused_c0[2];
  uint8_t id[2];      /* 0xC2, 0xC3: the product */
  uint8_t version[2]; /* 0xC4, 0xC5: major, minor */
  uint8_t unused_c6[2];
  uint8_t length[4]; /* 0xC8: zero here; the release stamps the image length */
};

__code __at(0x00C0) const
    struct release_header header = {{0, 0}, {0x80, 0x51}, {1, 2}, {0, 0}, {0, 0, 0, 0}};

/* P1.0 toggles from timer 0's interrupt. */
void timer0_interrupt(void) __interrupt(TF0_VECTOR) { P1_0 = !P1_0; }

void main(void) {
  TMOD = 0x01;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  for (;;) {
  }
}
