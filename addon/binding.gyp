{
  "targets": [
    {
      "target_name": "movaSoltraOverlay",
      "sources": [
        "src/mova-soltra-overlay.cpp",
        "../platform/process.cpp"
      ],
      "include_dirs": [
        "<!(node -e \"require('nan')\")",
        ".."
      ],
      "cflags_cc": ["-Wall", "-Wextra", "-Wno-cast-function-type"],
      # Threads that reap a collected object's process run this library's
      # code, so it is never unloaded (Node unloads a worker's addons).
      "ldflags": ["-Wl,-z,nodelete"]
    }
  ]
}
