"""Pictures both WebP before/after byte comparisons encode: noise, a gradient, a
screenshot-like picture and a photo with soft transparency."""
import peer_timing


def shared_pictures(np, rng):
    """name -> (mode, pixels); the noise and the screenshot draw from `rng`."""
    out = {"noise": ("RGB", rng.integers(0, 256, (200, 300, 3), dtype=np.uint8))}
    g = (np.add.outer(np.arange(256), np.arange(320)) % 256).astype(np.uint8)
    out["gradient"] = ("RGB", np.stack([g, g // 2, 255 - g], -1))
    screen = np.full((300, 500, 3), 246, np.uint8)
    screen[::24] = (30, 30, 30)
    screen[:, 100:140] = (52, 101, 164)
    screen[100:200, 200:400] = rng.integers(0, 256, (100, 200, 3), dtype=np.uint8) // 64 * 64
    out["screenshot"] = ("RGB", screen)
    rgb = peer_timing.smooth_photo(np, 400, 300)
    y, x = np.mgrid[0:300, 0:400]
    alpha = np.clip((1.1 - np.hypot((x - 200) / 200, (y - 150) / 150)) * 600, 0, 255).astype(np.uint8)
    out["photo_soft_alpha"] = ("RGBA", np.concatenate([rgb, alpha[..., None]], -1))
    return out
