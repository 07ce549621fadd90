// For the benchmarks: when each result was shown, in milliseconds from the
// page's start, and how long the module took over each.
export const timings = (window.playgroundTimings = {
  started: performance.now(),
  firstFindings: null,
  firstPhrases: null,
  ready: null,
  lastDiagnostics: 0,
  lastRun: 0,
  lastCheck: 0,
  lastFigures: 0,
  lastListing: 0,
  checks: [],
  runs: [],
  figures: [],
  samples: [],
  listings: [],
  server: [],
});
