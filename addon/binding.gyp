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
      "cflags_cc": ["-Wall", "-Wextra", "-Wno-cast-function-type"]
    }
  ]
}
