/* The PID page's step-response model in plain C, as the native yardstick for the page's own
 * JavaScript run: the rate preset's full run (501 samples, all three filters and the slew limiter
 * on), repeated for a fixed wall time.
 *
 *   step_response [seconds]   prints {"runs":N,"seconds":S,"runsPerSecond":R,"last":Y,"peak":P}
 *
 * "last" and "peak" let the bench check both sides ran the same model. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Coefficients plus the last two inputs and outputs. With pass set, samples go through unchanged
   and the coefficients are not read. */
typedef struct {
  double b0, b1, b2, a1, a2, x1, x2, y1, y2;
  int pass;
} lowpass;

/* Makes a second-order Butterworth low-pass by the bilinear transform. The negated test also turns
   a NaN cutoff into a pass-through. */
static void lowpass_init(lowpass *f, double cutoff, double dt) {
  f->x1 = f->x2 = f->y1 = f->y2 = 0;
  f->pass = !(cutoff > 0);
  if (f->pass) return;
  /* The cap stays below half the sample rate, where tan would blow up: dt 0.004 limits the cutoff
     to 112.5 Hz. */
  double fc = cutoff < 0.45 / dt ? cutoff : 0.45 / dt;
  double k = tan(M_PI * fc * dt), q = M_SQRT1_2;
  double n = 1 / (1 + k / q + k * k);
  f->b0 = k * k * n;
  f->b1 = 2 * f->b0;
  f->b2 = f->b0;
  f->a1 = 2 * (k * k - 1) * n;
  f->a2 = (1 - k / q + k * k) * n;
}

static double lowpass_apply(lowpass *f, double x) {
  if (f->pass) return x;
  double y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 - f->a1 * f->y1 - f->a2 * f->y2;
  /* The older value must move first, or x1 would be lost; the same holds for the outputs. */
  f->x2 = f->x1;
  f->x1 = x;
  f->y2 = f->y1;
  f->y1 = y;
  return y;
}

/* Zero or less switches off pdmx, smax and each filter cutoff, but a control_max of zero or less
   pins the output to 0. */
typedef struct {
  double (*setpoint)(double t);
  double duration, dt;
  double p, i, d, ff, dff;
  double tau, zeta;
  double fltt, flte, fltd;
  double imax, control_max, pdmx, smax;
} sim_input;

/* n samples per array; the caller frees all four. */
typedef struct {
  int n;
  float *t, *y, *sp, *pd_mod;
} sim_result;

static double step_input(double t) { return t < 0.1 ? 0 : 1; }

static sim_result simulate(const sim_input *in) {
  sim_result r;
  /* 2 s at 0.004 s gives 500 steps and 501 samples. The 1e-9 catches a quotient that lands just
     below a whole number. */
  r.n = (int)floor(in->duration / in->dt + 1e-9) + 1;
  if (r.n < 2) r.n = 2;
  r.t = malloc(sizeof(float) * r.n);
  r.y = malloc(sizeof(float) * r.n);
  r.sp = malloc(sizeof(float) * r.n);
  r.pd_mod = malloc(sizeof(float) * r.n);
  if (!r.t || !r.y || !r.sp || !r.pd_mod) abort();

  double dt = in->dt;
  double tau = in->tau > 0.01 ? in->tau : 0.01;
  double zeta = in->zeta > 0.05 ? in->zeta : 0.05;
  double u_max = in->control_max > 0 ? in->control_max : 0;
  double pd_max = in->pdmx > 0 ? in->pdmx : INFINITY;
  double slew_max = in->smax > 0 ? in->smax : 0;
  double alpha = dt / (0.05 + dt);
  double inv_tau2 = 1 / (tau * tau), damping = 2 * zeta / tau;
  lowpass ft, fe, fd;
  lowpass_init(&ft, in->fltt, dt);
  lowpass_init(&fe, in->flte, dt);
  lowpass_init(&fd, in->fltd, dt);

  double v = 0, out = 0, integ = 0, ep = 0, tp = 0, up = 0, slew = 0, m = 1;
  for (int k = 0; k < r.n; k++) {
    double time = k * dt;
    double sp = in->setpoint(time);
    r.t[k] = (float)time;
    r.sp[k] = (float)sp;
    double target = lowpass_apply(&ft, sp);
    double ef = lowpass_apply(&fe, target - out);
    double de = (ef - ep) / dt;
    ep = ef;
    double dtg = (target - tp) / dt;
    tp = target;
    /* The integral stands still while the previous output sat at its limit and the error would
       push it further out. */
    if (!((up >= u_max && ef > 0) || (up <= -u_max && ef < 0))) integ += ef * dt;
    /* Limits the term, not the raw integral: with i at 2 and imax at 0.5, integ stops at 0.25. */
    if (in->i * integ > in->imax) integ = in->i > 0 ? in->imax / in->i : 0;
    if (in->i * integ < -in->imax) integ = in->i > 0 ? -in->imax / in->i : 0;
    double pd = in->p * ef + in->d * lowpass_apply(&fd, de);
    if (pd > pd_max) pd = pd_max;
    else if (pd < -pd_max) pd = -pd_max;
    /* m comes from the previous sample, since this sample's slew is known only after u has been
       computed. */
    pd *= m;
    r.pd_mod[k] = (float)m;
    double u = pd + in->i * integ + in->ff * target + in->dff * dtg;
    if (u > u_max) u = u_max;
    else if (u < -u_max) u = -u_max;
    if (slew_max > 0) {
      /* A smoothed rate of change of the output. At twice the limit, 30 against 15, m becomes 0.5
         and halves the next P and D share. */
      slew += alpha * (fabs(u - up) / dt - slew);
      m = slew > slew_max ? slew_max / slew : 1;
    }
    up = u;
    /* The velocity is updated first and the position then uses the new value; swapping the two
       lines changes the numbers. */
    v += ((u - out) * inv_tau2 - damping * v) * dt;
    out += v * dt;
    r.y[k] = (float)out;
  }
  return r;
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 1;
  /* atof gives 0 for text that is no number, so that ends here too. */
  if (!(seconds > 0)) {
    fprintf(stderr, "usage: step_response [seconds > 0]\n");
    return 2;
  }
  /* The gains, filters and slew limit the bench's page run uses (bench/tuning.mjs). */
  sim_input in = {
    .setpoint = step_input, .duration = 2, .dt = 0.004,
    .p = 2, .i = 2, .d = 0.02, .ff = 0, .dff = 0,
    .tau = 0.08, .zeta = 0.7,
    .fltt = 20, .flte = 10, .fltd = 20,
    .imax = 0.5, .control_max = 3, .pdmx = 0, .smax = 15,
  };
  long runs = 0;
  double last = 0, peak = 0, sink = 0;
  double start = now(), elapsed;
  do {
    /* The clock is read once per 64 runs, so its cost hardly counts and runs is a multiple of 64. */
    for (int j = 0; j < 64; j++) {
      sim_result r = simulate(&in);
      last = r.y[r.n - 1];
      /* Summed and printed later, so the compiler cannot drop the runs as unused. */
      sink += last;
      /* One run is enough, as every run has the same input. */
      if (runs == 0) for (int k = 0; k < r.n; k++) if (r.y[k] > peak) peak = r.y[k];
      free(r.t);
      free(r.y);
      free(r.sp);
      free(r.pd_mod);
      runs++;
    }
    elapsed = now() - start;
  } while (elapsed < seconds);
  printf("{\"runs\":%ld,\"seconds\":%.6f,\"runsPerSecond\":%.3f,\"last\":%.9g,\"peak\":%.9g,\"sink\":%.3g}\n",
         runs, elapsed, runs / elapsed, last, peak, sink);
  return 0;
}
