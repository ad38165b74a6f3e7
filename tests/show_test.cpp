// placeholder until the presentation tests are written
