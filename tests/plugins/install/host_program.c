/* A host in C: creates an instance through the public header, initialises
 * it for a two-channel stream, sets and reads parameters, processes a
 * reference-steered tone and checks what comes back. Exits 0 on success. */
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <zvktech.h>

#define FRAMES 4800

/* A failed check is counted and the program goes on, so that one run reports every broken
   expectation; main turns the count into the exit status. */
static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "host_program: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static float input[2 * FRAMES], output[2 * FRAMES];
  IZVKTechWrapper* tech = ZVKCreateTechInstance();
  const IZVKTechWrapperVtbl* op;
  int32_t value = -1;
  double energy = 0.0;
  int k;

  check(tech != NULL, "no instance");
  if (tech == NULL) return 1;
  /* Read only after the null check, since the table pointer lies in the instance. In C each method
     takes the instance as an explicit first argument. */
  op = tech->vtbl;
  check(!op->IsInitialized(tech), "initialised before Initialize");
  check(op->Initialize(tech, 48000, 2, 1, true), "Initialize refused");
  check(op->IsInitialized(tech), "not initialised after Initialize");
  /* The value starts at -1, so 78 can only come from the call, and && makes sure it is read after
     the call has returned. */
  check(op->GetParameter(tech, ZVKParamSensitivityPercent, &value) && value == 78,
        "sensitivity does not read back 78 after Initialize");
  check(op->SetParameter(tech, ZVKParamSensitivityPercent, 50), "SetParameter refused");
  check(op->GetParameter(tech, ZVKParamSensitivityPercent, &value) && value == 50,
        "sensitivity does not read back 50");
  check(!op->SetParameter(tech, 17, 1), "id 17 accepted");

  for (k = 0; k < FRAMES; ++k) {
    input[2 * k] = (float)(0.5 * sin(k * 0.013) * sin(k * 0.0007)); /* reference */
    input[2 * k + 1] = (float)(0.3 * sin(2.0 * 3.141592653589793 * 440.0 * k / 48000.0));
  }
  check(op->Process(tech, input, FRAMES, output), "Process refused");
  for (k = 0; k < FRAMES; ++k) {
    check(isfinite(output[2 * k]), "output not finite");
    /* Comparing bytes also tells 0.0 from -0.0, which == would not. */
    check(memcmp(&output[2 * k], &output[2 * k + 1], sizeof(float)) == 0,
          "the two output channels differ in linked mode");
    /* Only channel 0 is summed, so the RMS below divides by FRAMES and not by 2 * FRAMES. */
    energy += (double)output[2 * k] * output[2 * k];
  }
  check(energy > 0.0, "output is silent");
  check(op->GetTechId(tech) != NULL, "no technology id");
  ZVKDestroyTechInstance(tech);
  /* Destroying null must do nothing; a crash here would fail the program. */
  ZVKDestroyTechInstance(NULL);
  if (failures == 0) printf("host_program: ok, output RMS %g\n", sqrt(energy / FRAMES));
  return failures == 0 ? 0 : 1;
}
