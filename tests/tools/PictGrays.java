// Decodes a PICT with the installed ImageIO readers and compares every pixel with the grays
// of a binary PGM. Exit 0 only when the picture has the PGM's size and every pixel matches.
import java.awt.image.BufferedImage;
import java.io.DataInputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import javax.imageio.ImageIO;

public final class PictGrays {
    private static String token(DataInputStream in) throws IOException {
        StringBuilder text = new StringBuilder();
        int c;
        while ((c = in.read()) != -1) {
            if (Character.isWhitespace(c)) {
                if (text.length() > 0) {
                    return text.toString();
                }
            } else {
                text.append((char) c);
            }
        }
        return text.toString();
    }

    public static void main(String[] args) throws IOException {
        BufferedImage image = ImageIO.read(new File(args[0]));
        if (image == null) {
            System.err.println(args[0] + ": no ImageIO reader decodes it");
            System.exit(1);
        }
        try (DataInputStream pgm = new DataInputStream(new FileInputStream(args[1]))) {
            if (!token(pgm).equals("P5")) {
                throw new IOException(args[1] + ": not a binary PGM");
            }
            int width = Integer.parseInt(token(pgm));
            int height = Integer.parseInt(token(pgm));
            token(pgm); // maxval 255
            if (image.getWidth() != width || image.getHeight() != height) {
                System.err.printf("%s: %dx%d, expected %dx%d%n", args[0], image.getWidth(),
                                  image.getHeight(), width, height);
                System.exit(1);
            }
            int mismatches = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int expected = pgm.readUnsignedByte();
                    int rgb = image.getRGB(x, y) & 0xFFFFFF;
                    if (rgb != (expected << 16 | expected << 8 | expected)) {
                        if (mismatches++ < 5) {
                            System.err.printf("%s: pixel (%d, %d) is %06x, expected gray %d%n",
                                              args[0], x, y, rgb, expected);
                        }
                    }
                }
            }
            System.out.printf("%s: %dx%d, %d mismatching pixels%n", args[0], width, height,
                              mismatches);
            System.exit(mismatches == 0 ? 0 : 1);
        }
    }
}
