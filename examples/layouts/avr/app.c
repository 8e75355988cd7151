/* An ATmega328P application laid out for a Vellumtide release: avr-libc's 26 interrupt vectors
   (0x00..0x67) at 0, the release header at 0xC0 (placed by the link script the Makefile makes
   from the toolchain's own), the rest of the program after it. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <stdint.h>

/* The release header at 0xC0..0xCB. */
struct release_header {
  uint8_t unused_c0[2];
  uint8_t id[2];      /* 0xC2, 0xC3: the product */
  uint8_t version[2]; /* 0xC4, 0xC5: major, minor */
  uint8_t unused_c6[2];
  uint32_t length; /* 0xC8: zero here; the release stamps the image length */
};
_Static_assert(sizeof(struct release_header) == 12, "0xC0..0xCB");

__attribute__((section(".vellumtide_header"), used))
const struct release_header header = {{0, 0}, {0xA5, 0x28}, {2, 1}, {0, 0}, 0};

/* The LED on PB5 blinks from the timer's overflow interrupt. */
ISR(TIMER0_OVF_vect) { PINB = _BV(PINB5); }

int main(void) {
  DDRB = _BV(DDB5);
  TCCR0B = _BV(CS02) | _BV(CS00);
  TIMSK0 = _BV(TOIE0);
  sei();
  for (;;) {
  }
}
