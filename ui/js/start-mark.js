// Marks when the page's modules start to run, for the start-up figures
// (bench/host_bench.js); imported first by js/page.js.
performance.mark('zx:page-modules-start');
