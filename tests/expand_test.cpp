// placeholder until the expansion tests are written
